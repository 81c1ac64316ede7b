/*
 * Builds test PDFs and images with the qpdf and ffmpeg command-line tools, and reads PDFs back in
 * the forms the tests need. Documents start as qpdf JSON object maps with plain stream text, which
 * is encoded before qpdf turns it into a PDF. For reading, qpdf writes JSON again, with stream
 * data either in separate files or left out, and the helpers build a view, a graph or a bare
 * object map from it.
 */
#include "PDFFixtures.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinPlatform/files/StreamDataFile.h"

namespace veltrin::testing {

namespace {

using nlohmann::json;

// Three bytes become four digits. A last group with one byte gives two digits and two equals
// signs: "M" becomes "TQ==".
std::string base64(const std::string& bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended over the
        // rest of the group.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<std::uint8_t>(bytes[i + 2]);
        for (std::size_t k = 0; k < 4; ++k)
            text += i + k <= bytes.size() ? digits[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// In qpdf's JSON, inline stream data is base64. The map is taken by value, so the caller's
// document keeps its plain text.
json encodedStreams(json objects) {
    for (auto& [key, entry] : objects.items()) {
        if (entry.contains("stream") && entry["stream"].contains("data"))
            entry["stream"]["data"] = base64(entry["stream"]["data"].get<std::string>());
    }
    return objects;
}

// Walks the page tree depth first, which gives the pages in document order. A node without /Kids
// counts as a page. Each reference must exist in the map, because reading a missing key from a
// const JSON value is undefined.
void appendPages(const json& objects, const json& node, std::vector<std::string>& pages) {
    const auto& value = objects["obj:" + node.get<std::string>()]["value"];
    if (!value.contains("/Kids")) {
        pages.push_back(node.get<std::string>());
        return;
    }
    for (const auto& kid : value["/Kids"])
        appendPages(objects, kid, pages);
}

}  // namespace

// Null means that the reference has no stream. Otherwise the pointer leads into this view's own
// data, so it must not outlive the view.
const std::vector<std::uint8_t>* PDFView::contentOf(const std::string& reference) const {
    auto found = data.find(reference);
    return found == data.end() ? nullptr : &found->second;
}

PDFView viewOf(const std::filesystem::path& pdf, const std::filesystem::path& folder,
               const std::string& name) {
    PDFView view{json::parse(readFile(qpdfJSON(pdf, folder, name)))["qpdf"][1], {}, {}};
    for (const auto& [key, entry] : view.objects.items()) {
        if (entry.contains("stream")) {
            auto bytes = readFile(entry["stream"]["datafile"].get<std::string>());
            // The key loses its "obj:" prefix, so contentOf can be asked with a reference just as
            // it appears in the PDF.
            view.data[key.substr(4)] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
    }
    const auto& root =
        view.objects["obj:" + view.objects["trailer"]["value"]["/Root"].get<std::string>()];
    appendPages(view.objects, root["value"]["/Pages"], view.pages);
    return view;
}

json onePageDocument(const json& pageEntries) {
    json page{{"/Type", "/Page"}, {"/Parent", "2 0 R"}, {"/MediaBox", {0, 0, 100, 100}}};
    // Entries given by the caller replace defaults of the same name, such as /MediaBox. Objects 1
    // to 3 are taken, so further objects start at 4.
    page.update(pageEntries);
    return {{"obj:1 0 R", {{"value", {{"/Type", "/Catalog"}, {"/Pages", "2 0 R"}}}}},
            {"obj:2 0 R",
             {{"value", {{"/Type", "/Pages"}, {"/Kids", json::array({"3 0 R"})}, {"/Count", 1}}}}},
            {"obj:3 0 R", {{"value", page}}},
            {"trailer", {{"value", {{"/Root", "1 0 R"}}}}}};
}

void runQPDF(const std::vector<std::string>& arguments) {
    // With this option qpdf exits with 0 when it has only warnings, so odd but readable test
    // documents don't count as failures.
    std::vector<std::string> command{"qpdf", "--warning-exit-0"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // A failed assertion marks the test as failed but leaves only this function; the caller
    // carries on.
    ASSERT_TRUE(runQuietly(command)) << "qpdf " << arguments.front();
}

void writePDF(const std::filesystem::path& pdf, const json& objects, const std::string& version) {
    json document{{"qpdf", json::array({json{{"jsonversion", 2}, {"pdfversion", version}},
                                        encodedStreams(objects)})}};
    // The input file lies beside the PDF and is removed once qpdf has read it.
    auto input = pdf.string() + ".input.json";
    writeFile(input, document.dump());
    runQPDF({"--json-input", input, pdf.string()});
    std::filesystem::remove(input);
}

void writeTestImage(const std::filesystem::path& image, int width, int height) {
    auto size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> command{"ffmpeg",    "-nostdin", "-loglevel",
                                     "error",     "-y",       "-f",
                                     "lavfi",     "-i",       "testsrc=size=" + size,
                                     "-frames:v", "1"};
    // JPEG gets a full-range 4:2:0 pixel format; for other extensions ffmpeg chooses.
    if (image.extension() == ".jpg")
        command.insert(command.end(), {"-pix_fmt", "yuvj420p"});
    command.push_back(image.string());
    ASSERT_TRUE(runQuietly(command));
}

// Stream files take their prefix from the name, so two readings in one folder need different names
// or the later one overwrites the first. Generalized decoding undoes general filters such as Flate
// but leaves JPEG data encoded.
std::filesystem::path qpdfJSON(const std::filesystem::path& pdf,
                               const std::filesystem::path& folder, const std::string& name) {
    auto output = folder / (name + ".json");
    runQPDF({pdf.string(), "--json", "--json-key=qpdf", "--json-stream-data=file",
             "--decode-level=generalized",
             "--json-stream-prefix=" + (folder / (name + "-stream")).string(), output.string()});
    return output;
}

PDFSemanticGraph graphOf(const std::filesystem::path& pdf, const std::filesystem::path& folder,
                         const std::string& name) {
    // qpdf puts a hyphen between the prefix and the object number, hence the one at the end here.
    return readPDFSemanticGraph(qpdfJSON(pdf, folder, name), folder, name + "-stream-");
}

// Leaves stream data out, which is enough for checks on dictionaries and needs no folder for
// stream files.
json objectMapOf(const std::filesystem::path& pdf) {
    auto output = pdf.string() + ".objects.json";
    runQPDF({pdf.string(), "--json", "--json-key=qpdf", "--json-stream-data=none", output});
    return json::parse(readFile(output))["qpdf"][1];
}

}  // namespace veltrin::testing
