#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "VeltrinCore/pdf/PDFSemanticGraph.h"

// Small PDFs made in the test by qpdf, img2pdf and ffmpeg, and qpdf's JSON view of them as the
// PDF job asks for it.
namespace veltrin::testing {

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

}  // namespace veltrin::testing
