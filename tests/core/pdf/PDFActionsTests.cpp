/*
 * Checks which PDF actions lead to a refusal, and which action types are listed for a document.
 * Small builders assemble qpdf object maps in memory for a table of cases, so most cases need no
 * PDF file. A second test writes two real PDFs and reads them back through qpdf, to show that the
 * same rules hold for its output.
 */
#include <gtest/gtest.h>

#include <set>

#include "PDFFixtures.h"
#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFActions.h"

namespace veltrin {
namespace {

using nlohmann::json;
using Refusals::PDFFeature;

// The next action can be one reference or an array of them; the looping row passes an array. A
// null next leaves the /Next key out altogether.
json action(const std::string& type, const json& next = nullptr) {
    json value{{"/Type", "/Action"}, {"/S", type}};
    if (!next.is_null())
        value["/Next"] = next;
    return {{"value", value}};
}

// Both arguments are taken by value, so the additions stay in this copy. The catalogue takes
// object 1 and the trailer points to it, so rows number their own objects from elsewhere.
json withCatalogue(json catalogue, json objects = json::object()) {
    catalogue["/Type"] = "/Catalog";
    objects["obj:1 0 R"] = {{"value", catalogue}};
    objects["trailer"] = {{"value", {{"/Root", "1 0 R"}}}};
    return objects;
}

// Only the action type varies between rows. The destination is present even for /URI, so a
// difference in result comes from /S alone.
json link(const std::string& type) {
    return {{"/Subtype", "/Link"}, {"/A", {{"/S", type}, {"/D", json::array({"3 0 R", "/Fit"})}}}};
}

// The opening action is judged for refusal but does not appear among the types, while actions
// chained after it do. A lone opening GoTo is therefore accepted with no types, whereas GoTo
// followed by GoTo lists /GoTo and is refused for page links. Inline opening JavaScript is refused
// although its list is empty.
TEST(PDFActions, ClassifiesWhatADocumentDoesByItself) {
    struct Case {
        const char* name;
        json objects;
        std::optional<PDFFeature> refusal;
        // Listing a type does not mean refusal: /URI is listed and the document is still accepted.
        std::set<std::string> types;
    } cases[] = {
        {"no actions", withCatalogue({}), std::nullopt, {}},
        {"opening destination",
         withCatalogue({{"/OpenAction", {"3 0 R", "/Fit"}}}),
         std::nullopt,
         {}},
        {"opening GoTo alone",
         withCatalogue({{"/OpenAction", "5 0 R"}}, {{"obj:5 0 R", action("/GoTo")}}),
         std::nullopt,
         {}},
        {"opening GoTo then JavaScript",
         withCatalogue({{"/OpenAction", "5 0 R"}}, {{"obj:5 0 R", action("/GoTo", "6 0 R")},
                                                    {"obj:6 0 R", action("/JavaScript")}}),
         PDFFeature::automaticActions,
         {"/JavaScript"}},
        {"opening GoTo then GoTo",
         withCatalogue({{"/OpenAction", "5 0 R"}},
                       {{"obj:5 0 R", action("/GoTo", "6 0 R")}, {"obj:6 0 R", action("/GoTo")}}),
         PDFFeature::pageLinks,
         {"/GoTo"}},
        {"opening chain looping back",
         withCatalogue({{"/OpenAction", "5 0 R"}}, {{"obj:5 0 R", action("/GoTo", {"6 0 R"})},
                                                    {"obj:6 0 R", action("/GoTo", "5 0 R")}}),
         PDFFeature::pageLinks,
         {"/GoTo"}},
        {"inline opening JavaScript",
         withCatalogue({{"/OpenAction", {{"/S", "/JavaScript"}, {"/JS", "u:app.alert(1)"}}}}),
         PDFFeature::automaticActions,
         {}},
        {"URI links",
         withCatalogue({}, {{"obj:7 0 R", {{"value", link("/URI")}}}}),
         std::nullopt,
         {"/URI"}},
        {"outline GoTo",
         withCatalogue({}, {{"obj:7 0 R", {{"value", link("/GoTo")}}}}),
         PDFFeature::pageLinks,
         {"/GoTo"}},
        {"outline GoToR",
         withCatalogue({}, {{"obj:7 0 R", {{"value", link("/GoToR")}}}}),
         PDFFeature::pageLinks,
         {"/GoToR"}},
        {"page JavaScript on open",
         withCatalogue(
             {}, {{"obj:8 0 R", {{"value", {{"/Type", "/Page"}, {"/AA", {{"/O", "9 0 R"}}}}}}},
                  {"obj:9 0 R", {{"value", {{"/S", "/JavaScript"}}}}}}),
         PDFFeature::automaticActions,
         {"/JavaScript"}},
        {"S not a string",
         withCatalogue({}, {{"obj:7 0 R", {{"value", {{"/A", {{"/S", 3}}}}}}}}),
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFActions::refusal(c.objects), c.refusal);
        auto types = PDFActions::types(c.objects);
        // Going through a set leaves order and repeats out of the comparison.
        EXPECT_EQ(std::set<std::string>(types.begin(), types.end()), c.types);
    }
}

// Real documents as qpdf writes them: a JavaScript opening action, and links among pages.
TEST(PDFActions, ReadsQPDFsViewOfRealDocuments) {
    testing::TemporaryFolder folder;
    auto linked = testing::onePageDocument({{"/Annots", json::array({"4 0 R"})}});
    // The link's destination is 3 0 R, the same page that carries the annotation, so one page is
    // enough to count as having page links.
    linked["obj:4 0 R"] = {{"value",
                            {{"/Type", "/Annot"},
                             {"/Subtype", "/Link"},
                             {"/Rect", {0, 0, 10, 10}},
                             {"/A", {{"/S", "/GoTo"}, {"/D", json::array({"3 0 R", "/Fit"})}}}}}};
    // The scripted document keeps the link as well. Its expected refusal is for automatic actions,
    // so this also shows that those take precedence over page links.
    auto scripted = linked;
    scripted["obj:1 0 R"]["value"]["/OpenAction"] = "5 0 R";
    scripted["obj:5 0 R"] = {{"value", {{"/S", "/JavaScript"}, {"/JS", "u:app.alert(1)"}}}};
    testing::writePDF(folder / "linked.pdf", linked);
    testing::writePDF(folder / "scripted.pdf", scripted);

    EXPECT_EQ(PDFActions::refusal(testing::objectMapOf(folder / "linked.pdf")),
              PDFFeature::pageLinks);
    EXPECT_EQ(PDFActions::refusal(testing::objectMapOf(folder / "scripted.pdf")),
              PDFFeature::automaticActions);
}

}  // namespace
}  // namespace veltrin
