#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "VeltrinPlatform/FileDescriptor.h"

namespace veltrin {

// A stream's data file that qpdf wrote beside its JSON view of a document, opened for reading.
// The JSON names the files, so a name is trusted only this far: with "." and ".." removed it
// must lie directly inside the expected folder, begin with the expected prefix, and be a regular
// file that is not a symbolic link. The file is checked as opened (never by name a second time),
// so it cannot be swapped between the check and the read.
class StreamDataFile {
  public:
    // Throws VeltrinError "Invalid PDF stream proof." for a file outside `directory`, without
    // `prefix`, a symbolic link or not a regular file; SystemError when it cannot be opened or
    // examined otherwise (for example, it does not exist).
    StreamDataFile(const std::filesystem::path& datafile, const std::filesystem::path& directory,
                   std::string_view prefix);

    int descriptor() const { return file_.get(); }
    std::int64_t size() const { return size_; }

    static constexpr const char* invalid = "Invalid PDF stream proof.";

  private:
    FileDescriptor file_;
    std::int64_t size_ = 0;
};

}  // namespace veltrin
