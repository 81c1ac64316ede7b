/*
 * Opens data files named by a JSON document and hands them to PDFSemanticGraph::fromJSON, one
 * StreamDataFile for each name it asks for. The path is checked as text first, then opened, then
 * examined through the descriptor, which the size and the digest also come from.
 */
#include "VeltrinPlatform/files/StreamDataFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/FileDigest.h"

namespace veltrin {

namespace {

// Works on the text alone, without touching the disk: "/a/b/../c/" becomes "/a/c/", which has no
// filename, so its parent path "/a/c" is returned. The root has no relative path and stays "/".
std::filesystem::path normalised(const std::filesystem::path& path) {
    auto plain = path.lexically_normal();
    if (!plain.has_filename() && plain.has_relative_path())
        return plain.parent_path();
    return plain;
}

int openInside(const std::filesystem::path& file, const std::filesystem::path& directory,
               std::string_view prefix) {
    // Equality with the parent path refuses deeper files too: for folder /t, the file /t/x/s-1 has
    // parent /t/x.
    if (file.parent_path() != normalised(directory) ||
        !file.filename().string().starts_with(prefix))
        throw VeltrinError(FailureKind::internal, StreamDataFile::invalid);
    // Non-blocking, so a named pipe planted under the name cannot hold the open.
    int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // With O_NOFOLLOW, open fails with ELOOP when the last component is a link.
    if (descriptor < 0 && errno == ELOOP)
        throw VeltrinError(FailureKind::internal, StreamDataFile::invalid);
    if (descriptor < 0)
        throw SystemError(errno, "Could not open", file);
    return descriptor;
}

}  // namespace

// path_ is declared before file_, so it is already set when openInside reads it; swapping the two
// members would pass an unset path.
StreamDataFile::StreamDataFile(const std::filesystem::path& datafile,
                               const std::filesystem::path& directory, std::string_view prefix)
    : path_(normalised(datafile)), file_(openInside(path_, directory, prefix)) {
    struct stat status {};
    if (fstat(file_.get(), &status) != 0)
        throw SystemError(errno, "Could not examine", path_);
    if (!S_ISREG(status.st_mode))
        throw VeltrinError(FailureKind::internal, invalid);
    size_ = status.st_size;
}

std::string StreamDataFile::sha256() {
    return descriptorSHA256Hex(file_.get(), path_);
}

PDFSemanticGraph readPDFSemanticGraph(const std::filesystem::path& json,
                                      const std::filesystem::path& streamDirectory,
                                      std::string_view streamPrefix) {
    std::error_code error;
    auto size = std::filesystem::file_size(json, error);
    if (!error && size > static_cast<std::uintmax_t>(PDFSemanticGraph::mostJSONBytes))
        throw VeltrinError(FailureKind::internal, PDFSemanticGraph::unverifiable);
    return PDFSemanticGraph::fromJSON(requiredContentsOf(json), [&](const std::string& datafile) {
        return std::make_unique<StreamDataFile>(datafile, streamDirectory, streamPrefix);
    });
}

}  // namespace veltrin
