/*
 * Runs readPDFSemanticGraph on small hand-written views and checks which it accepts and with which
 * sentence it refuses the others. The fixture writes a view into a temporary folder, calls the
 * reader on it and returns the refusal's sentence, or "" when the view was accepted. The tests
 * vary the data file a stream names, the text of the view itself, and the sizes of both files. The
 * stream folder is not made by the fixture, so a test that needs it creates it first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/StreamDataFile.h"

namespace veltrin {
namespace {

using nlohmann::json;
using testing::TemporaryFolder;

// Hand-written JSON views with one stream each, for the checks made while reading.
class GraphReading : public ::testing::Test {
  protected:
    // A non-empty `text` is written in place of the built view, and `datafile` then has no effect.
    // A null `datafile` leaves the key out altogether instead of writing a JSON null.
    std::string read(const json& datafile, const std::string& text = "") {
        json stream{{"dict", json::object()}};
        if (!datafile.is_null())
            stream["datafile"] = datafile;
        // The nested braces make "qpdf" an array of two objects, the header with the versions and
        // then the PDF's objects, because a braced list turns into a JSON object only when each
        // element is a pair starting with a string.
        json view{
            {"qpdf",
             {{{"jsonversion", 2}, {"pdfversion", "1.7"}},
              {{"obj:1 0 R", {{"stream", stream}}}, {"trailer", {{"value", json::object()}}}}}}};
        testing::writeFile(folder / "view.json", text.empty() ? view.dump() : text);
        return testing::sentenceOf(
            [&] { readPDFSemanticGraph(folder / "view.json", streams, "doc-stream-"); });
    }

    // Must stay declared before `streams`, whose initializer uses it: members are initialized in
    // the order of their declaration.
    TemporaryFolder folder;
    std::filesystem::path streams = folder / "streams";
};

TEST_F(GraphReading, AcceptsOnlyRegularDataFilesDirectlyInsideWithThePrefix) {
    std::filesystem::create_directories(streams / "sub");
    for (auto name : {"doc-stream-1", "other-1", "sub/doc-stream-1"})
        testing::writeFile(streams / name, "data");
    std::filesystem::create_directory(streams / "doc-stream-dir");
    // The link has the right prefix, lies directly inside and leads to an acceptable file, so only
    // its being a link can get it refused.
    std::filesystem::create_symlink(streams / "doc-stream-1", streams / "doc-stream-link");
    std::filesystem::create_directories(folder / "elsewhere");
    testing::writeFile(folder / "elsewhere" / "doc-stream-1", "data");
    // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo((streams / "doc-stream-pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        json datafile;
        // An empty sentence means that the data file is accepted.
        const char* sentence;
    } cases[] = {
        {"inside", (streams / "doc-stream-1").string(), ""},
        {"dot segments inside", (streams / "sub" / ".." / "doc-stream-1").string(), ""},
        {"no data file", nullptr, "Missing PDF stream proof."},
        {"not a string", 7, "Missing PDF stream proof."},
        {"without the prefix", (streams / "other-1").string(), "Invalid PDF stream proof."},
        {"in a subfolder", (streams / "sub" / "doc-stream-1").string(),
         "Invalid PDF stream proof."},
        {"outside by dot-dot", (streams / ".." / "elsewhere" / "doc-stream-1").string(),
         "Invalid PDF stream proof."},
        {"a symbolic link", (streams / "doc-stream-link").string(), "Invalid PDF stream proof."},
        {"a folder", (streams / "doc-stream-dir").string(), "Invalid PDF stream proof."},
        {"a named pipe", (streams / "doc-stream-pipe").string(), "Invalid PDF stream proof."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.datafile), c.sentence);
    }
}

TEST_F(GraphReading, RefusesWhatItCannotVerify) {
    // Well-formed JSON with a good header: the 300 arrays are all closed again, so the depth is
    // what sets it apart.
    std::string deep =
        "{\"qpdf\": [{\"jsonversion\": 2, \"pdfversion\": \"1.7\"}, {\"trailer\": "
        "{\"value\": " +
        std::string(300, '[') + std::string(300, ']') + "}}]}";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"qpdf\": ["},
        {"not an object", "[1]"},
        {"one member", R"({"qpdf": [{"jsonversion": 2, "pdfversion": "1.7"}]})"},
        {"version 1", R"({"qpdf": [{"jsonversion": 1, "pdfversion": "1.7"}, {}]})"},
        {"no PDF version", R"({"qpdf": [{"jsonversion": 2}, {}]})"},
        {"nested too deep", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(nullptr, c.text), "Could not verify PDF object structure.");
    }
}

TEST_F(GraphReading, RefusesOversizedFilesBeforeReadingThem) {
    std::filesystem::create_directories(streams);
    testing::writeFile(streams / "doc-stream-1", "");
    // Grows the empty file to one byte past the bound without the test having to write that much
    // data.
    std::filesystem::resize_file(streams / "doc-stream-1", PDFSemanticGraph::mostStreamBytes + 1);
    EXPECT_EQ(read((streams / "doc-stream-1").string()), Refusals::pdfImagesTooLargeToVerify);

    testing::writeFile(folder / "huge.json", "");
    std::filesystem::resize_file(folder / "huge.json", PDFSemanticGraph::mostJSONBytes + 1);
    // Calls the reader directly, since `read` would write and check view.json instead of this
    // file.
    EXPECT_EQ(testing::sentenceOf(
                  [&] { readPDFSemanticGraph(folder / "huge.json", streams, "doc-stream-"); }),
              "Could not verify PDF object structure.");
}

}  // namespace
}  // namespace veltrin
