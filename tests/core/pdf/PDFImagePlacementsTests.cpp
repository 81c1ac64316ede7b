/*
 * Checks where a PDF's pages draw their images and at what resolution, by walking content streams,
 * the current matrix and nested forms. Most tests build a Document in memory, whose find passes
 * its object map and a lookup of stream data to the walk. The result holds placements and sites by
 * image reference, and a list of problems. The tests go from the tokenizer up through matrices,
 * shared resources and the two limits on forms. The last one compares the resolutions with those
 * that pdfimages reports for a real file.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFImagePlacements.h"

namespace veltrin {
namespace {

using nlohmann::json;
using namespace PDFImagePlacements;

// The iterators select the range constructor, so bytes such as \x01 are copied one for one.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// A small document written directly: streams with their decoded data, pages, images, forms.
struct Document {
    // Keys here have the "obj:" prefix, while those of `data` are the bare references that the
    // walk looks up.
    json objects = json::object();
    std::map<std::string, std::vector<std::uint8_t>> data;

    // Registers the dictionary and the data together. Without a data entry the walk would get
    // nullptr for the stream, which is not the same as an empty one.
    void stream(const std::string& reference, json dictionary, const std::string& content = "") {
        objects["obj:" + reference] = {{"stream", {{"dict", std::move(dictionary)}}}};
        data[reference] = bytesOf(content);
    }
    void image(const std::string& reference, int width, int height) {
        stream(reference, {{"/Subtype", "/Image"}, {"/Width", width}, {"/Height", height}});
    }
    // Null resources leave out /Resources altogether instead of writing a null entry.
    void form(const std::string& reference, const std::string& content, json resources) {
        json dictionary{{"/Subtype", "/Form"}};
        if (!resources.is_null())
            dictionary["/Resources"] = std::move(resources);
        stream(reference, dictionary, content);
    }
    // `contents` may be one reference or an array of them, and `resources` a dictionary or a
    // reference to one; the tests use both forms of each.
    void page(const std::string& reference, json contents, json resources) {
        objects["obj:" + reference] = {
            {"value", {{"/Type", "/Page"}, {"/Contents", contents}, {"/Resources", resources}}}};
    }
    // The lookup returns a pointer into `data`, so the document must stay alive and unchanged
    // during the walk. A page's position in `pages` is the page number in the result, counted from
    // 0.
    Result find(const std::vector<std::string>& pages) const {
        return PDFImagePlacements::find(objects, pages, [this](const std::string& reference) {
            auto found = data.find(reference);
            return found == data.end() ? nullptr : &found->second;
        });
    }
};

json drawing(const std::string& image) {
    return {{"/XObject", {{"/Im0", image}}}};
}

// A lone "-" and "1.2.3" are not numbers and so count as operators. A string ends at its balancing
// bracket, not at a nested or escaped one, and names keep their #20 as spelled. Inline image data
// is skipped up to a free-standing EI, so EIx does not end it, and BI arrives without operands. A
// comment runs to the end of its line or of the data.
TEST(PDFImagePlacements, TokenizesContentStreams) {
    std::vector<std::pair<std::string, std::vector<Operand>>> calls;
    auto name = Operand::nameOf;
    auto number = Operand::numberOf;
    auto other = Operand::other();
    operations(bytesOf("-.5 +3 4. op1 - 1.2.3 /Na#20me (s(t)\\)) <41> << >> [ 1 ] x\n"
                       "BI /W 1 ID \x01 EIx EI 7 y % note\n8 z % unterminated"),
               [&](const std::string& op, const std::vector<Operand>& operands) {
                   calls.emplace_back(op, operands);
               });
    decltype(calls) expected{
        {"op1", {number(-0.5), number(3), number(4)}},
        {"-", {}},
        {"1.2.3", {}},
        {"x", {name("/Na#20me"), other, other, other, other, other, number(1), other}},
        {"BI", {}},
        {"y", {number(7)}},
        {"z", {number(8)}},
    };
    EXPECT_EQ(calls, expected);
}

// The 200 by 100 pixel image fills the unit square, which the matrix maps to the page. At 100 by
// 50 points that is 200 * 72 / 100 = 144 and 100 * 72 / 50 = 144 pixels per inch. In the turned
// case the corners fall between (10, 20) and (60, 120), but the resolution follows the lengths of
// the image's own sides, so it stays 144. A cm without six trailing numbers is ignored, which
// leaves one point per side: 14400 by 7200.
TEST(PDFImagePlacements, FollowsTheMatrixToEachDrawing) {
    struct Case {
        const char* name;
        std::string content;
        // Page index, box as left, bottom, right and top in points, then horizontal and vertical
        // resolution.
        std::vector<Placement> placements;
    } cases[] = {
        {"scaled", "q 100 0 0 50 10 20 cm /Im0 Do Q", {{0, {10, 20, 110, 70}, 144, 144}}},
        {"turned", "0 100 -50 0 60 20 cm /Im0 Do", {{0, {10, 20, 60, 120}, 144, 144}}},
        {"the last six operands",
         "7 100 0 0 50 10 20 cm /Im0 Do",
         {{0, {10, 20, 110, 70}, 144, 144}}},
        {"five numbers", "100 0 0 50 10 cm /Im0 Do", {{0, {0, 0, 1, 1}, 14400, 7200}}},
        {"a name among them", "100 0 /N 50 10 20 cm /Im0 Do", {{0, {0, 0, 1, 1}, 14400, 7200}}},
        {"unmatched Q", "Q 100 0 0 50 10 20 cm Q /Im0 Do", {{0, {10, 20, 110, 70}, 144, 144}}},
        {"restored by Q",
         "q 100 0 0 50 10 20 cm Q 2 0 0 2 0 0 cm /Im0 Do",
         {{0, {0, 0, 2, 2}, 7200, 3600}}},
        {"a string operand", "100 0 0 50 10 20 cm (Im0) Do", {}},
        {"an unknown name", "100 0 0 50 10 20 cm /Im1 Do", {}},
        {"a degenerate matrix", "100 0 0 0.000001 10 20 cm /Im0 Do", {}},
        {"after an inline image",
         "100 0 0 50 10 20 cm BI ID \x01\x02 EIa EI /Im0 Do",
         {{0, {10, 20, 110, 70}, 144, 144}}},
        {"an inline image without end", "100 0 0 50 10 20 cm BI ID abc /Im0 Do", {}},
        {"an unterminated comment", "100 0 0 50 10 20 cm /Im0 % Do", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        document.image("7 0 R", 200, 100);
        document.stream("5 0 R", json::object(), c.content);
        document.page("1 0 R", "5 0 R", drawing("7 0 R"));
        auto result = document.find({"1 0 R"});
        EXPECT_EQ(result.placements["7 0 R"], c.placements);
        // Odd content is not a problem to report: a bad cm, an unmatched Q or an inline image
        // without end only changes or ends what is drawn.
        EXPECT_TRUE(result.problems.empty());
    }
}

// The first two pages share the resources 9 0 R, the third has its own, and the fourth names a
// content stream that does not exist. Placements are listed by page, sites by the resources that
// name the image.
TEST(PDFImagePlacements, CountsSitesAndReportsWhatItCannotRead) {
    Document document;
    document.image("7 0 R", 200, 100);
    document.stream("8 0 R", {{"/Subtype", "/Image"}, {"/Width", 10}});  // no height
    // /Im#30 Do adds no placement: each readable page lists 7 0 R once.
    document.stream("5 0 R", json::object(), "/Im0 Do /Im1 Do /Im#30 Do");
    document.stream("6 0 R", json::object(), "2 0 0 2 0 0 cm");
    document.objects["obj:9 0 R"] = {
        {"value", {{"/XObject", {{"/Im0", "7 0 R"}, {"/Im1", "8 0 R"}}}}}};
    document.page("1 0 R", "5 0 R", "9 0 R");
    document.page("2 0 R", "5 0 R", "9 0 R");
    // The parts of a contents array are read as one stream, so the scaling in 6 0 R still holds in
    // 5 0 R and the image covers 2 by 2 points.
    document.page("3 0 R", json::array({"6 0 R", "5 0 R"}), drawing("7 0 R"));
    document.page("4 0 R", "55 0 R", drawing("7 0 R"));

    auto result = document.find({"1 0 R", "2 0 R", "3 0 R", "4 0 R"});
    EXPECT_EQ(result.placements["7 0 R"], (std::vector<Placement>{{0, {0, 0, 1, 1}, 14400, 7200},
                                                                  {1, {0, 0, 1, 1}, 14400, 7200},
                                                                  {2, {0, 0, 2, 2}, 7200, 3600}}));
    // Without a height there is no resolution and so no placement, but the drawing of 8 0 R still
    // counts as a site.
    EXPECT_FALSE(result.placements.contains("8 0 R"));
    // 7 0 R has two sites: 9 0 R, counted once for two pages, and the third page's own dictionary.
    // The unreadable page adds none.
    EXPECT_EQ(result.sites, (std::map<std::string, int>{{"7 0 R", 2}, {"8 0 R", 1}}));
    EXPECT_EQ(result.problems, std::vector<std::string>{"page 3 content unreadable"});
}

// Forms 10 0 R, 11 0 R … each drawing the next; the last draws the image and the first again.
Document chainOfForms(int forms) {
    Document document;
    document.image("7 0 R", 200, 100);
    for (int i = 0; i < forms; ++i) {
        // The last form leads back to 10 0 R, which closes a cycle; the walk has to notice it or
        // it would not end by itself.
        auto next = i + 1 < forms ? std::to_string(10 + i + 1) + " 0 R" : std::string("10 0 R");
        document.form(std::to_string(10 + i) + " 0 R", "/Fm Do /Im0 Do",
                      {{"/XObject", {{"/Fm", next}, {"/Im0", "7 0 R"}}}});
    }
    document.stream("5 0 R", json::object(), "/Fm Do");
    document.page("1 0 R", "5 0 R", {{"/XObject", {{"/Fm", "10 0 R"}}}});
    return document;
}

// With twelve forms the last one, at the deepest level allowed, draws 10 0 R again. That must be
// passed over as a form already being drawn, before its depth is looked at, or the nesting problem
// would appear here too. With thirteen, the innermost form is not entered, so its image is missing
// and the problem is reported.
TEST(PDFImagePlacements, WalksTwelveNestedFormsAndNoDeeper) {
    auto twelve = chainOfForms(12).find({"1 0 R"});
    EXPECT_EQ(twelve.placements["7 0 R"].size(), 12u);
    EXPECT_TRUE(twelve.problems.empty());
    EXPECT_EQ(twelve.sites["7 0 R"], 12);

    auto thirteen = chainOfForms(13).find({"1 0 R"});
    EXPECT_EQ(thirteen.placements["7 0 R"].size(), 12u);
    EXPECT_EQ(thirteen.problems, std::vector<std::string>{"form nesting over 12"});
}

TEST(PDFImagePlacements, StopsAtTenThousandFormDrawings) {
    Document document;
    document.image("7 0 R", 200, 100);
    std::string tenDrawings;
    // Six levels stay well under the nesting limit of 12, so only the count of drawings can stop
    // this walk. Unbounded, the forms alone would be drawn 1 + 10 + 100 + 1000 + 10,000 + 100,000
    // = 111,111 times.
    for (int i = 0; i < 10; ++i)
        tenDrawings += "/Fm Do ";
    // Six levels of forms, each drawing the next ten times: a million drawings if unbounded.
    for (int level = 0; level < 6; ++level)
        document.form(
            std::to_string(10 + level) + " 0 R", tenDrawings + "/Im0 Do",
            {{"/XObject", {{"/Fm", std::to_string(11 + level) + " 0 R"}, {"/Im0", "7 0 R"}}}});
    // The /Fm of the innermost form resolves to this image, which ends the chain without a missing
    // object.
    document.image("16 0 R", 1, 1);
    document.stream("5 0 R", json::object(), "/Fm Do");
    document.page("1 0 R", "5 0 R", {{"/XObject", {{"/Fm", "10 0 R"}}}});
    auto result = document.find({"1 0 R"});
    // The problem is listed once, however many drawings are left undone.
    EXPECT_EQ(result.problems, std::vector<std::string>{"form drawings over 10000"});
}

TEST(PDFImagePlacements, CountsEveryReferenceInTheMap) {
    // References are counted in values, inside arrays and in the trailer, but not in keys: 1 0 R
    // counts once, for /Root. "3 R" lacks a generation number and is no reference.
    json objects{{"obj:1 0 R", {{"value", {{"/A", "2 0 R"}, {"/B", {"2 0 R", "3 0 R", "3 R"}}}}}},
                 {"trailer", {{"value", {{"/Root", "1 0 R"}}}}}};
    EXPECT_EQ(referenceCounts(objects),
              (std::map<std::string, int>{{"1 0 R", 1}, {"2 0 R", 2}, {"3 0 R", 1}}));
}

// pdfimages -list of a document: x-ppi and y-ppi by object number.
std::map<std::string, std::pair<double, double>> resolutionsByPoppler(
    const std::filesystem::path& pdf, const std::filesystem::path& listing) {
    // The paths go in as $0 and $1, so spaces in them need no escaping in the script. EXPECT is
    // used because ASSERT can't return from a function with a result.
    EXPECT_TRUE(testing::runQuietly(
        {"sh", "-c", "pdfimages -list \"$0\" > \"$1\"", pdf.string(), listing.string()}));
    std::istringstream lines(testing::readFile(listing));
    std::string line;
    std::map<std::string, std::pair<double, double>> resolutions;
    // The first two lines are the column titles and a rule.
    for (int skipped = 0; skipped < 2 && std::getline(lines, line); ++skipped) {
    }
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        // Fields 10 and 11 are the object and generation numbers, 12 and 13 the two resolutions,
        // so a line needs at least 14 fields. An image listed twice keeps its last line.
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.size() >= 14)
            resolutions[f[10] + " " + f[11] + " R"] = {std::stod(f[12]), std::stod(f[13])};
    }
    return resolutions;
}

TEST(PDFImagePlacements, ResolutionsAgreeWithPopplerOnAnImg2pdfDocument) {
    testing::TemporaryFolder folder;
    testing::writeTestImage(folder / "a.jpg", 300, 200);
    testing::writeTestImage(folder / "b.png", 120, 90);
    auto pdf = folder / "two.pdf";
    // Both fitted into 2 by 1 inches: 200 and 90 pixels per inch.
    ASSERT_TRUE(testing::runQuietly({"img2pdf", "--imgsize", "2inx1in", (folder / "a.jpg").string(),
                                     (folder / "b.png").string(), "-o", pdf.string()}));
    auto view = testing::viewOf(pdf, folder.path(), "view");
    auto result = find(view.objects, view.pages,
                       [&](const std::string& reference) { return view.contentOf(reference); });
    auto expected = resolutionsByPoppler(pdf, folder / "list.txt");

    // Guards the loop below, which would check nothing if the listing were empty.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_TRUE(result.problems.empty());
    for (const auto& [image, ppi] : expected) {
        SCOPED_TRACE(image);
        ASSERT_EQ(result.placements[image].size(), 1u);
        // pdfimages prints whole numbers, so rounding alone can make a difference of up to 0.5.
        EXPECT_NEAR(result.placements[image][0].dpiX, ppi.first, 0.5);
        EXPECT_NEAR(result.placements[image][0].dpiY, ppi.second, 0.5);
        EXPECT_EQ(result.sites[image], 1);
    }
}

}  // namespace
}  // namespace veltrin
