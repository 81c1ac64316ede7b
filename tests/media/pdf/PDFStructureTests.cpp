#include "VeltrinMedia/pdf/PDFStructure.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace veltrin {
namespace {

using Corners = std::array<double, 4>;

// A one-page document with `treeEntries` in its page tree and `pageEntries` in its page, left
// for the readers to repair (it has no cross-reference table).
std::filesystem::path boxedPage(const std::filesystem::path& file, const std::string& treeEntries,
                                const std::string& pageEntries) {
    testing::writeFile(file,
                       "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 " +
                           treeEntries + " >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R " +
                           pageEntries + " >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
    return file;
}

// The five boxes of the first page as poppler's pdfinfo prints them, corners first.
std::array<Corners, 5> popplerBoxes(const std::filesystem::path& pdf) {
    testing::TemporaryFolder logs;
    const auto run = testing::runProgram(logs.path(), {"/usr/bin/pdfinfo", "-box", pdf.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::array<Corners, 5> boxes{};
    const char* names[] = {"MediaBox:", "CropBox:", "BleedBox:", "TrimBox:", "ArtBox:"};
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        for (std::size_t n = 0; n < 5; ++n)
            if (line.rfind(names[n], 0) == 0) {
                std::istringstream numbers(line.substr(std::string(names[n]).size()));
                for (auto& value : boxes[n])
                    numbers >> value;
            }
    return boxes;
}

Corners cornersOf(const PDFStructure::Box& box) {
    return {box[0], box[1], box[0] + box[2], box[1] + box[3]};
}

// Each page box reads as the box poppler draws and crops the page by, whatever the file holds
// in its place: every box here is kept, passed over, narrowed or clipped in its own way.
TEST(PDFStructure, ReadsEveryPageBoxAsPopplerDoes) {
    struct Case {
        const char* name;
        const char* tree;
        const char* page;
    } cases[] = {
        {"no box anywhere", "", ""},
        {"a media box that is a string", "", "/MediaBox (A4)"},
        {"a media box of four zeros below a readable one", "/MediaBox [0 0 300 300]",
         "/MediaBox [0 0 0 0]"},
        {"a crop box that is a string", "", "/MediaBox [0 0 200 100] /CropBox (A4)"},
        {"a crop box of three numbers below a readable one", "/CropBox [10 10 50 50]",
         "/MediaBox [0 0 200 100] /CropBox [0 0 30]"},
        {"a bleed box of three numbers", "", "/MediaBox [0 0 200 100] /BleedBox [0 0 30]"},
        {"a trim box that is a name", "", "/MediaBox [0 0 200 100] /TrimBox /Letter"},
        {"an art box of five numbers", "", "/MediaBox [0 0 200 100] /ArtBox [1 2 3 4 5]"},
        {"boxes of four zeros and boxes beyond the media box", "",
         "/MediaBox [0 0 200 100] /CropBox [0 0 0 0] /BleedBox [5 5 300 300] /TrimBox [-9 -9 9 9]"},
        {"a crop box wider than the media box", "",
         "/MediaBox [0 0 200 100] /CropBox [-10 -10 500 50]"},
        {"corners given the wrong way round", "",
         "/MediaBox [200 100 0 0] /CropBox [150 90 20 10] /ArtBox [190 80 -5 2]"},
        {"a crop box wholly outside the media box", "",
         "/MediaBox [0 0 200 100] /CropBox [300 300 400 400]"},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdf = boxedPage(folder / "boxed.pdf", c.tree, c.page);
        const auto structure = PDFStructure::read(pdf, 1);
        ASSERT_TRUE(structure.has_value());
        ASSERT_EQ(structure->pages.size(), 1u);
        const auto& page = structure->pages[0];
        ASSERT_TRUE(page.readable);
        const auto expected = popplerBoxes(pdf);
        for (std::size_t n = 0; n < 5; ++n) {
            SCOPED_TRACE(n);
            const auto read = cornersOf(page.boxes[n]);
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(read[i], expected[n][i], 0.005);
        }
    }
}

// A number of more digits than a double holds reads as infinity, and a box between two such
// corners is not a number wide: the page has no size, so it is read as a damaged one.
TEST(PDFStructure, TakesAPageBoxOfNoFiniteSizeForDamage) {
    const auto huge = "1" + std::string(400, '0') + ".0";
    const struct {
        const char* name;
        std::string tree;
        std::string page;
    } cases[] = {
        {"an infinite width", "", "/MediaBox [0 0 " + huge + " 792]"},
        {"a width between two infinite corners", "", "/MediaBox [" + huge + " 0 " + huge + " 792]"},
        {"an infinite height inherited", "/MediaBox [0 0 612 " + huge + "]", ""},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto structure =
            PDFStructure::read(boxedPage(folder / "boxed.pdf", c.tree, c.page), 1);
        ASSERT_TRUE(structure.has_value());
        ASSERT_EQ(structure->pages.size(), 1u);
        EXPECT_FALSE(structure->pages[0].readable);
    }
}

}  // namespace
}  // namespace veltrin
