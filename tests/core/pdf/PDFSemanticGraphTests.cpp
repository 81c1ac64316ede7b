/*
 * Checks the proof that a rewritten PDF still says the same as its original. Both files become
 * graphs, which are walked together from their trailers; references are paired one to one on the
 * way, so numbering may change but sharing may not. `mismatch` returns nothing when the walk
 * succeeds, otherwise a sentence that starts with the path to the first difference. The first
 * tests run real tools on a generated document, and the later ones compare small handwritten
 * graphs rule by rule. A stream may change its bytes only if the caller declares the new digest.
 */
#include <gtest/gtest.h>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFSemanticGraph.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace veltrin {
namespace {

using nlohmann::json;
using testing::TemporaryFolder;

// A two-page img2pdf document, a JPEG page and a PNG page, and its graph.
class RewrittenPDF : public ::testing::Test {
  protected:
    // `objects` can be read only after img2pdf has written the file. If the tool fails, the
    // assertion ends SetUp, and GoogleTest then skips the test body.
    void SetUp() override {
        testing::writeTestImage(folder / "a.jpg", 32, 16);
        testing::writeTestImage(folder / "b.png", 16, 16);
        ASSERT_TRUE(testing::runQuietly(
            {"img2pdf", (folder / "a.jpg").string(), (folder / "b.png").string(), "-o", pdf}));
        objects = testing::objectMapOf(pdf);
    }

    // The copy that qpdf writes with `update` applied.
    PDFSemanticGraph updated(const json& update, const std::string& name) {
        auto file = folder / (name + ".update.json");
        // An update has the layout of qpdf's own JSON, with the header first and then a map of
        // just the objects to replace. `name` keeps the files of several copies apart in the one
        // folder.
        testing::writeFile(file, json{{"qpdf", {{{"jsonversion", 2}}, update}}}.dump());
        auto copy = folder / (name + ".pdf");
        testing::runQPDF({pdf, "--update-from-json=" + file.string(), copy.string()});
        return testing::graphOf(copy, folder.path(), name);
    }

    // The result is itself a reference, ready for the next lookup. A key that is absent or holds
    // no string makes get throw, which fails the test.
    std::string at(const std::string& reference, const char* key) {
        return objects["obj:" + reference]["value"][key].get<std::string>();
    }

    // Declared before `pdf`, whose initialiser uses it; members are initialised in the order of
    // their declaration.
    TemporaryFolder folder;
    std::string pdf = (folder / "two.pdf").string();
    json objects;
};

// The rewrite changes how objects are stored and compressed but not what they say. Object streams
// need PDF 1.5, so the copy's version has to be accepted although it may be higher than the
// original's.
TEST_F(RewrittenPDF, AnObjectStreamRewriteProves) {
    auto original = testing::graphOf(pdf, folder.path(), "original");
    auto rewritten = folder / "rewritten.pdf";
    testing::runQPDF(
        {pdf, "--object-streams=generate", "--compression-level=9", rewritten.string()});
    auto copy = testing::graphOf(rewritten, folder.path(), "copy");
    EXPECT_EQ(copy.version(), "1.5");
    EXPECT_EQ(original.mismatch(copy), std::nullopt);
}

TEST_F(RewrittenPDF, AChangedMediaBoxIsNamedByItsPath) {
    auto root = objects["trailer"]["value"]["/Root"].get<std::string>();
    auto pages = at(root, "/Pages");
    auto page = objects["obj:" + pages]["value"]["/Kids"][0].get<std::string>();
    // A copy of the whole value, since the update replaces the object entirely; sending /MediaBox
    // alone would drop the page's other keys.
    json value = objects["obj:" + page]["value"];
    // Taken before the change, and as JSON text, because the sentence prints the number as it was
    // written.
    auto width = value["/MediaBox"][2].dump();
    value["/MediaBox"][2] = 595;

    auto copy = updated({{"obj:" + page, {{"value", value}}}}, "copy");
    // A path joins its steps with a slash, and PDF names begin with one too, hence the double
    // slashes. An arrow marks the place where a reference is followed into its object.
    EXPECT_EQ(testing::graphOf(pdf, folder.path(), "original").mismatch(copy),
              "trailer//Root\u2192" + root + "/value//Pages\u2192" + pages +
                  "/value//Kids[0]\u2192" + page + "/value//MediaBox[2]: [" + width +
                  "] is not [595]");
}

TEST_F(RewrittenPDF, AReplacedJPEGStreamProvesOnlyWithItsDeclaredDigest) {
    std::string image;
    // Only the JPEG page keeps its data under /DCTDecode. Cutting four characters removes "obj:"
    // and leaves the bare reference, the form in which replacements are declared.
    for (const auto& [key, entry] : objects.items()) {
        if (entry.contains("stream") &&
            entry["stream"]["dict"].value("/Filter", "") == "/DCTDecode")
            image = key.substr(4);
    }
    ASSERT_FALSE(image.empty());
    // The same picture encoded again at another quality: the bytes differ while the sides stay as
    // the image dictionary gives them.
    auto replacement = folder / "other.jpg";
    ASSERT_TRUE(
        testing::runQuietly({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                             (folder / "a.jpg").string(), "-q:v", "20", replacement.string()}));
    // qpdf measures the new data itself, and refuses a /Length that disagrees.
    auto dictionary = objects["obj:" + image]["stream"]["dict"];
    dictionary.erase("/Length");
    auto copy =
        updated({{"obj:" + image,
                  {{"stream", {{"dict", dictionary}, {"datafile", replacement.string()}}}}}},
                "copy");
    auto original = testing::graphOf(pdf, folder.path(), "original");
    auto digest = fileSHA256Hex(replacement);
    auto before = original.objects()["obj:" + image]["stream"]["sha256"].get<std::string>();

    // The same pair of files gives three results. With the true digest it proves; with another
    // digest the declared bytes are reported as missing; with nothing declared the ordinary
    // comparison finds two different stream digests and prints 40 characters of each.
    EXPECT_EQ(original.mismatch(copy, {{image, {digest}}}), std::nullopt);
    auto wrong = original.mismatch(copy, {{image, {std::string(64, '0')}}});
    EXPECT_TRUE(wrong && wrong->ends_with(": " + image + " does not carry the declared bytes"))
        << wrong.value_or("");
    auto undeclared = original.mismatch(copy);
    EXPECT_TRUE(undeclared &&
                undeclared->ends_with("\u2192" + image + "/stream/sha256: " + before.substr(0, 40) +
                                      " is not " + digest.substr(0, 40)))
        << undeclared.value_or("");
}

// Small graphs written directly, for the comparison's rules.
json catalogue(const json& root) {
    // Objects 2 and 3 have equal content on purpose. A comparison by content could not tell them
    // apart, so the cases on merging and splitting depend on which object a reference names.
    return {{"trailer", {{"value", {{"/Root", "1 0 R"}, {"/Size", 3}}}}},
            {"obj:1 0 R", {{"value", root}}},
            {"obj:2 0 R", {{"value", {{"/Type", "/Pages"}, {"/MediaBox", {0, 0, 612, 792}}}}}},
            {"obj:3 0 R", {{"value", {{"/Type", "/Pages"}, {"/MediaBox", {0, 0, 612, 792}}}}}}};
}

// The digest is compared as text, so the tests can use short words for it.
json jpegStream(json dictionary, const std::string& digest) {
    return {{"stream", {{"dict", std::move(dictionary)}, {"sha256", digest}}}};
}

TEST(PDFSemanticGraphComparison, FollowsTheRulesOfTheProof) {
    json original = catalogue({{"/Pages", "2 0 R"}, {"/Extra", "3 0 R"}});
    // Object numbers and the root's generation change, and the trailer gains the bookkeeping of a
    // cross-reference stream. None of this belongs to the content, so the pair must still prove
    // equal.
    json renumbered = {{"trailer",
                        {{"value",
                          {{"/Root", "11 2 R"},
                           {"/Size", 99},
                           {"/Prev", 4},
                           {"/ID", {"u:a", "u:b"}},
                           {"/Type", "/XRef"},
                           {"/W", {1, 2, 1}},
                           {"/Index", {0, 5}},
                           {"/Filter", "/FlateDecode"},
                           {"/Length", 7}}}}},
                       {"obj:11 2 R", {{"value", {{"/Pages", "12 0 R"}, {"/Extra", "13 0 R"}}}}},
                       {"obj:12 0 R", original["obj:2 0 R"]},
                       {"obj:13 0 R", original["obj:3 0 R"]}};
    // Keys are visited in sorted order, /Extra before /Pages. Comparing `split` with `merged`
    // therefore pairs 3 0 R with 2 0 R first, and at /Pages the copy's 2 0 R is already taken.
    // Comparing `twice` with `split` pairs 2 0 R with 3 0 R first, and /Pages then asks for a
    // second partner.
    json merged = catalogue({{"/Pages", "2 0 R"}, {"/Extra", "2 0 R"}});
    json split = catalogue({{"/Pages", "2 0 R"}, {"/Extra", "3 0 R"}});
    json twice = catalogue({{"/Pages", "2 0 R"}, {"/Extra", "2 0 R"}});
    json missing = catalogue({{"/Pages", "2 0 R"}, {"/Extra", "4 0 R"}});
    // Seven keys too many, of which the sentence lists only the first five.
    json lettered = catalogue({{"/Pages", "2 0 R"},
                               {"/Extra", "3 0 R"},
                               {"/A", 1},
                               {"/B", 1},
                               {"/C", 1},
                               {"/D", 1},
                               {"/E", 1},
                               {"/F", 1},
                               {"/G", 1}});
    // Nothing refers to 9 0 R, so a walk from the trailer does not meet it.
    json unreachable = original;
    unreachable["obj:9 0 R"] = {{"value", 1}};
    // Longer than the 40 characters that a sentence quotes from each side.
    std::string longA(50, 'a'), longB(50, 'b');
    json deep = 1;
    for (int i = 0; i < 250; ++i)
        deep = json::array({deep});

    // Besides equal versions, only the step from 1.4 to 1.5 is accepted here. 1.5 to 1.6, 1.4 to
    // 1.6 and the step back from 1.7 to 1.5 all count as differences, even though the graphs are
    // identical.
    struct Case {
        const char* name;
        json original;
        json copy;
        std::string originalVersion, copyVersion;
        std::optional<std::string> sentence;
    } cases[] = {
        {"itself", original, original, "1.7", "1.7", std::nullopt},
        {"renumbered, rewritten trailer", original, renumbered, "1.7", "1.7", std::nullopt},
        {"an unreachable difference", original, unreachable, "1.7", "1.7", std::nullopt},
        {"1.4 to 1.5", original, original, "1.4", "1.5", std::nullopt},
        {"1.5 to 1.6", original, original, "1.5", "1.6", "the PDF version differs"},
        {"1.7 to 1.5", original, original, "1.7", "1.5", "the PDF version differs"},
        {"1.4 to 1.6", original, original, "1.4", "1.6", "the PDF version differs"},
        {"no trailer", original, json{{"obj:1 0 R", original["obj:1 0 R"]}}, "1.7", "1.7",
         "no trailer"},
        {"two objects merged", split, merged, "1.7", "1.7",
         "trailer//Root\u21921 0 R/value//Pages: 2 0 R is already the copy of 3 0 R"},
        {"one object split", twice, split, "1.7", "1.7",
         "trailer//Root\u21921 0 R/value//Pages: 2 0 R maps to 3 0 R and 2 0 R"},
        {"an object missing", original, missing, "1.7", "1.7",
         "trailer//Root\u21921 0 R/value//Extra: 3 0 R or 4 0 R is missing"},
        {"seven extra keys", original, lettered, "1.7", "1.7",
         R"(trailer//Root→1 0 R/value: keys differ: ["/A", "/B", "/C", "/D", "/E"])"},
        {"long strings", catalogue({{"/T", longA}}), catalogue({{"/T", longB}}), "1.7", "1.7",
         "trailer//Root\u21921 0 R/value//T: " + longA.substr(0, 40) + " is not " +
             longB.substr(0, 40)},
        {"a reference on one side", catalogue({{"/T", "2 0 R"}}), catalogue({{"/T", "/Name"}}),
         "1.7", "1.7", "trailer//Root\u21921 0 R/value//T: a reference on one side only"},
        {"kinds differ", catalogue({{"/T", 1}}), catalogue({{"/T", "1"}}), "1.7", "1.7",
         "trailer//Root\u21921 0 R/value//T: [1] is not [\"1\"]"},
        {"array lengths", catalogue({{"/T", {1, 2}}}), catalogue({{"/T", {1}}}), "1.7", "1.7",
         "trailer//Root\u21921 0 R/value//T: array lengths 2 and 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFSemanticGraph left(c.original, c.originalVersion), right(c.copy, c.copyVersion);
        EXPECT_EQ(left.mismatch(right), c.sentence);
        // Both questions must agree: `matches` is true exactly when `mismatch` has no sentence.
        EXPECT_EQ(left.matches(right), !c.sentence);
    }
    PDFSemanticGraph deepGraph(catalogue({{"/T", deep}}), "1.7");
    // The graph is compared with itself, so no difference exists. Passing the depth limit must
    // still yield a sentence, since a walk cut short proves nothing.
    auto tooDeep = deepGraph.mismatch(deepGraph);
    EXPECT_TRUE(tooDeep && tooDeep->ends_with(": too many nodes or too deep")) << *tooDeep;
}

TEST(PDFSemanticGraphComparison, AcceptsADeclaredReplacementOnlyAsADCTStreamAlone) {
    json image{
        {"/Subtype", "/Image"}, {"/Width", 8}, {"/Filter", "/FlateDecode"}, {"/Length", 100}};
    // Each copy carries the digest "new" against "old" in the original, so the declaration alone
    // decides whether the bytes are accepted.
    auto copyWith = [&](json dictionary) {
        json copy = catalogue({{"/Image", "2 0 R"}});
        copy["obj:2 0 R"] = jpegStream(std::move(dictionary), "new");
        return PDFSemanticGraph(copy, "1.7");
    };
    json original = catalogue({{"/Image", "2 0 R"}});
    original["obj:2 0 R"] = jpegStream(image, "old");
    // Differs from the original in /Filter and /Length alone, the two keys that a replacement may
    // change.
    json dct{{"/Subtype", "/Image"}, {"/Width", 8}, {"/Filter", "/DCTDecode"}, {"/Length", 60}};
    // Each variant breaks one rule. Even an empty /DecodeParms is refused, and so is a filter
    // array with /DCTDecode as its single entry. The changed width is reported as an ordinary
    // difference, because a declaration does not cover the remaining keys.
    json withParms = dct, asArray = dct, wider = dct;
    withParms["/DecodeParms"] = json::object();
    asArray["/Filter"] = {"/DCTDecode"};
    wider["/Width"] = 9;

    struct Case {
        const char* name;
        PDFSemanticGraph copy;
        std::string declared;
        std::optional<std::string> reason;
    } cases[] = {
        {"DCT alone", copyWith(dct), "new", std::nullopt},
        {"wrong digest", copyWith(dct), "other", "2 0 R does not carry the declared bytes"},
        {"with DecodeParms", copyWith(withParms), "new", "2 0 R is not a DCT stream alone"},
        {"filter array", copyWith(asArray), "new", "2 0 R is not a DCT stream alone"},
        {"another width", copyWith(wider), "new", "[8] is not [9]"},
        {"not a stream", PDFSemanticGraph(catalogue({{"/Image", "2 0 R"}}), "1.7"), "new",
         "2 0 R is declared replaced but is not a stream on both sides"},
    };
    PDFSemanticGraph before(original, "1.7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The declaration is keyed by reference and lists the digest to accept. Only the end of
        // the sentence is compared, as it opens with the path.
        auto sentence = before.mismatch(c.copy, {{"2 0 R", {c.declared}}});
        if (!c.reason)
            EXPECT_EQ(sentence, std::nullopt);
        else
            EXPECT_TRUE(sentence && sentence->ends_with(*c.reason)) << sentence.value_or("");
    }
}

}  // namespace
}  // namespace veltrin
