#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "VeltrinCore/pdf/PDFSemanticGraph.h"
#include "VeltrinPlatform/files/FileDescriptor.h"

namespace veltrin {

// A stream's data file that qpdf wrote beside its JSON view of a document, opened for reading.
// The JSON names the files, so a name is trusted only this far: with "." and ".." removed it
// must lie directly inside the expected folder, begin with the expected prefix, and be a regular
// file that is not a symbolic link. The file is checked as opened (never by name a second time),
// so it cannot be swapped between the check and the read. Every reader of such files (the
// graph proof, the image ladder's extraction) opens them here. One thread at a time.
class StreamDataFile : public PDFSemanticGraph::StreamData {
  public:
    // Throws VeltrinError `invalid` for a file outside `directory`, without `prefix`, a
    // symbolic link or not a regular file; SystemError when it cannot be opened or examined
    // otherwise (for example, it does not exist).
    StreamDataFile(const std::filesystem::path& datafile, const std::filesystem::path& directory,
                   std::string_view prefix);

    int descriptor() const { return file_.get(); }
    std::int64_t size() const override { return size_; }
    // Reads the rest of the file; throws SystemError.
    std::string sha256() override;

    static constexpr const char* invalid = "Invalid PDF stream proof.";

  private:
    std::filesystem::path path_;
    FileDescriptor file_;
    std::int64_t size_ = 0;
};

// The graph of the JSON file qpdf wrote with "--json-stream-prefix=" followed by the path of
// `streamDirectory`/<name>-stream, each data file opened as a StreamDataFile that must begin
// with `streamPrefix` (<name>-stream-). A JSON file over the graph's limit is refused by its
// size before it is read. Throws what PDFSemanticGraph::fromJSON and StreamDataFile throw, and
// SystemError when the JSON cannot be read.
PDFSemanticGraph readPDFSemanticGraph(const std::filesystem::path& json,
                                      const std::filesystem::path& streamDirectory,
                                      std::string_view streamPrefix);

}  // namespace veltrin
