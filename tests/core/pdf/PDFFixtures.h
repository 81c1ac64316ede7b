#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VeltrinCore/pdf/PDFSemanticGraph.h"

// Small PDFs made in the test by qpdf, img2pdf and ffmpeg, and qpdf's JSON view of them as the
// PDF job asks for it.
namespace veltrin::testing {

// The objects of a one-page document: catalogue 1 0 R, page tree 2 0 R and page 3 0 R of
// 100 by 100 points with the given further entries, and the trailer.
nlohmann::json onePageDocument(const nlohmann::json& pageEntries);

// A PDF that qpdf writes from an object map in its own JSON form; a stream's "data" member is
// plain text here and is encoded for qpdf. Fails the test when qpdf refuses it.
void writePDF(const std::filesystem::path& pdf, const nlohmann::json& objects,
              const std::string& version = "1.7");
// An ffmpeg test pattern of the given size, in the format the extension names (".jpg" is
// 4:2:0 JPEG).
void writeTestImage(const std::filesystem::path& image, int width, int height);
// Runs qpdf with the given arguments first and "--warning-exit-0"; fails the test otherwise.
void runQPDF(const std::vector<std::string>& arguments);

// qpdf's JSON view of `pdf` written as <folder>/<name>.json, its stream data decoded to the
// generalized level in files <folder>/<name>-stream-<n>.
std::filesystem::path qpdfJSON(const std::filesystem::path& pdf,
                               const std::filesystem::path& folder, const std::string& name);
PDFSemanticGraph graphOf(const std::filesystem::path& pdf, const std::filesystem::path& folder,
                         const std::string& name);
// The object map of qpdf's JSON view, without stream data.
nlohmann::json objectMapOf(const std::filesystem::path& pdf);

// qpdf's JSON view with every stream's decoded data, and the page references in page order.
struct PDFView {
    nlohmann::json objects;
    std::map<std::string, std::vector<std::uint8_t>> data;  // by stream reference
    std::vector<std::string> pages;

    // The data of a stream, or nullptr: the content lookup of the placement walk.
    const std::vector<std::uint8_t>* contentOf(const std::string& reference) const;
};
PDFView viewOf(const std::filesystem::path& pdf, const std::filesystem::path& folder,
               const std::string& name);

}  // namespace veltrin::testing
