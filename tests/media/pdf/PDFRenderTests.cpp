/*
 * Renders small generated PDFs and checks sizes, regions and page counts. Each page carries a
 * black square in its lower-left corner, so the position and rotation of a rendering can be read
 * from a few pixels. Sizes are expected for a long edge of 2400 pixels, and 612 × 792 points then
 * give the 1854 × 2400 used throughout. Files that do not open, pages that do not exist and empty
 * regions must yield no value or a count of zero instead of an exception.
 */
#include "VeltrinMedia/pdf/PDFRender.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "TestSupport.h"

namespace veltrin {
namespace {

using namespace testing;

// rotate comes last with a default, so a page can be given as just {612, 792}.
struct PageSpec {
    double width;
    double height;
    int rotate = 0;
};

// Writes a PDF of the given pages; each page is white with a black square of 10 × 10 points
// in its lower-left corner (PDF space, before rotation).
std::filesystem::path writePDF(const std::filesystem::path& file,
                               const std::vector<PageSpec>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    for (const auto& wanted : pages) {
        auto page = QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 " + std::to_string(wanted.width) + " " +
            std::to_string(wanted.height) + "] /Rotate " + std::to_string(wanted.rotate) + " >>");
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 g 0 0 10 10 re f"));
        // The false appends the page at the end, so page indexes follow the order of the list.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)),
                                            false);
    }
    QPDFWriter writer(pdf, file.c_str());
    writer.write();
    return file;
}

// Allows for soft edges: a pixel between the two thresholds is neither black nor white. x and y
// are not checked, so they must lie inside the picture, which must have four bytes for each pixel.
bool isBlack(const PixelBuffer& pixels, int x, int y) {
    const auto* p = pixels.row(y) + 4 * x;
    return p[0] < 40 && p[1] < 40 && p[2] < 40;
}

bool isWhite(const PixelBuffer& pixels, int x, int y) {
    const auto* p = pixels.row(y) + 4 * x;
    return p[0] > 215 && p[1] > 215 && p[2] > 215;
}

class PDFRenderTest : public ::testing::Test {
  protected:
    std::filesystem::path pdf(const std::string& name, const std::vector<PageSpec>& pages) {
        return writePDF(folder_ / name, pages);
    }
    TemporaryFolder folder_;
};

TEST_F(PDFRenderTest, SizesPagesAtTheirLongEdge) {
    // 612 * 2400 / 792 = 1854.5 is cut to 1854. A rotation of 90 or 270 swaps the sides, the small
    // page is enlarged to the same long edge, and both the page of zero width and index 5, past
    // the last page, have no size.
    const auto file =
        pdf("sizes.pdf", {{612, 792}, {100, 50}, {612, 792, 90}, {612, 792, 270}, {0, 792}});
    static const struct {
        int index;
        std::optional<Size> size;
    } cases[] = {
        {0, Size{1854, 2400}}, {1, Size{2400, 1200}}, {2, Size{2400, 1854}},
        {3, Size{2400, 1854}}, {4, std::nullopt},     {5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(PDFRender::size(file, c.index, 2400), c.size);
    }
    EXPECT_EQ(PDFRender::size(folder_ / "missing.pdf", 0, 2400), std::nullopt);
}

TEST_F(PDFRenderTest, FitsWholePagesNeverBeyondTheirFullSize) {
    const auto file = pdf("letter.pdf", {{612, 792}});
    // 927 is half of 1854, so the height becomes 1200 however much room there is. A larger box
    // stops at the full size, and an empty one still gives a single pixel.
    static const struct {
        Size fit;
        int width, height;
    } cases[] = {
        {{927, 5000}, 927, 1200},
        {{4000, 4000}, 1854, 2400},
        {{0, 0}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const auto page = PDFRender::fitted(file, 0, c.fit);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->width, c.width);
        EXPECT_EQ(page->height, c.height);
    }
}

TEST_F(PDFRenderTest, DrawsARegionOfThePageWithWhiteBeyondIt) {
    const auto file = pdf("letter.pdf", {{612, 792}, {612, 792, 90}});
    // The square covers about (0, 2370) to (30, 2400) of the 1854 × 2400 page: (20, 20) to
    // (50, 50) of the region.
    const auto corner = PDFRender::page(file, 0, {1854, 2400}, Rect::at(-20, 2350, 100, 100));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->width, 100);
    EXPECT_EQ(corner->height, 100);
    EXPECT_TRUE(isWhite(*corner, 5, 35));   // left of the page
    EXPECT_TRUE(isBlack(*corner, 35, 35));  // the square
    EXPECT_TRUE(isWhite(*corner, 70, 35));  // the page without ink
    EXPECT_TRUE(isWhite(*corner, 35, 75));  // below the page
    const auto whole = PDFRender::fitted(file, 0, {1854, 2400});
    ASSERT_TRUE(whole);
    // The region starts at (-20, 2350), so column x of the page lies at x + 20 in the region.
    // These 80 × 50 pixels are all of the region that the page covers. Only blackness is compared,
    // so slight differences in shade do not matter.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(isBlack(*corner, x + 20, y) ? 1 : 0, isBlack(*whole, x, y + 2350) ? 1 : 0);
    // Turned by 90 degrees clockwise, the lower-left corner becomes the upper-left one.
    const auto turned = PDFRender::page(file, 1, {2400, 1854}, Rect::at(0, 0, 40, 40));
    ASSERT_TRUE(turned);
    EXPECT_TRUE(isBlack(*turned, 5, 5));
    // An empty region and a page index beyond the last both give no picture.
    EXPECT_EQ(PDFRender::page(file, 0, {1854, 2400}, Rect::at(10, 10, 0, 5)), std::nullopt);
    EXPECT_EQ(PDFRender::page(file, 7, {1854, 2400}, Rect::at(0, 0, 5, 5)), std::nullopt);
}

TEST_F(PDFRenderTest, CountsTheFewestPages) {
    const auto twelve = pdf("twelve.pdf", std::vector<PageSpec>(12, {100, 100}));
    const auto ten = pdf("ten.pdf", std::vector<PageSpec>(10, {100, 100}));
    // The smallest count wins, so each page counted exists in all the files. A file that cannot be
    // opened counts as 0 and pulls the result down to 0, and an empty list gives 0 too.
    EXPECT_EQ(PDFRender::pageCount({twelve, ten}), 10);
    EXPECT_EQ(PDFRender::pageCount({folder_ / "missing.pdf", twelve}), 0);
    EXPECT_EQ(PDFRender::pageCount({}), 0);
}

}  // namespace
}  // namespace veltrin
