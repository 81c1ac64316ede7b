#include "PDFFixtures.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinPlatform/StreamDataFile.h"

namespace veltrin::testing {

namespace {

using nlohmann::json;

std::string base64(const std::string& bytes) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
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

json encodedStreams(json objects) {
    for (auto& [key, entry] : objects.items()) {
        if (entry.contains("stream") && entry["stream"].contains("data"))
            entry["stream"]["data"] = base64(entry["stream"]["data"].get<std::string>());
    }
    return objects;
}

}  // namespace

void runQPDF(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"qpdf", "--warning-exit-0"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(runQuietly(command)) << "qpdf " << arguments.front();
}

void writePDF(const std::filesystem::path& pdf, const json& objects, const std::string& version) {
    json document{{"qpdf", json::array({json{{"jsonversion", 2}, {"pdfversion", version}},
                                        encodedStreams(objects)})}};
    auto input = pdf.string() + ".input.json";
    writeFile(input, document.dump());
    runQPDF({"--json-input", input, pdf.string()});
    std::filesystem::remove(input);
}

void writeTestImage(const std::filesystem::path& image, int width, int height) {
    auto size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_TRUE(runQuietly({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=" + size, "-frames:v", "1", image.string()}));
}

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
    return readPDFSemanticGraph(qpdfJSON(pdf, folder, name), folder, name + "-stream-");
}

json objectMapOf(const std::filesystem::path& pdf) {
    auto output = pdf.string() + ".objects.json";
    runQPDF({pdf.string(), "--json", "--json-key=qpdf", "--json-stream-data=none", output});
    return json::parse(readFile(output))["qpdf"][1];
}

}  // namespace veltrin::testing
