/*
 * Finds the versioned install the running program belongs to and adds new versions to it. The
 * steps run from of, through makeStaging for the caller's extraction, to install, which moves the
 * folder in and only then switches the link. With that order, `current` is never pointed at a
 * folder that has not arrived yet.
 */
#include "Veltrin/updates/SelfInstall.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/updates/InstallFolderName.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

constexpr const char* notInstalled = "The update couldn't be put in place, so nothing was changed.";

// lstat does not follow links, so a symbolic link in the program's place is refused, as is a file
// its owner cannot execute.
bool isProgram(const fs::path& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & S_IXUSR);
}

}  // namespace

// For /opt/app/1.2/Veltrin the version folder is /opt/app/1.2 and the base /opt/app. If `current`
// already leads to 1.3, the paths differ and the result is none.
std::optional<SelfInstall> SelfInstall::of(const fs::path& program) {
    const auto version = program.parent_path();
    const auto base = version.parent_path();
    std::error_code error;
    if (!fs::is_symlink(base / "current", error) ||
        fs::canonical(base / "current", error) != version || ::access(base.c_str(), W_OK) != 0)
        return std::nullopt;
    return SelfInstall(base);
}

fs::path SelfInstall::makeStaging() const {
    // Staging lies inside the base so that the later rename stays on one file system; mkdtemp
    // replaces the X's in place.
    std::string pattern = (base_ / ".update-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw VeltrinError(FailureKind::refusal, notInstalled);
    return pattern;
}

void SelfInstall::install(const fs::path& extracted, std::string_view version) const {
    const auto target = base_ / std::string(version);
    if (!InstallFolderName::isAcceptable(version) || !isProgram(extracted / "Veltrin"))
        throw VeltrinError(FailureKind::refusal, notInstalled);
    // rename() would replace an empty folder of that name; an existing version stays as it is.
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link of that name counts as taken.
    if (fs::exists(fs::symlink_status(target, error)) ||
        ::rename(extracted.c_str(), target.c_str()) != 0)
        throw VeltrinError(FailureKind::refusal, notInstalled);
    switchCurrent(version);
}

void SelfInstall::switchCurrent(std::string_view version) const {
    std::string link = (base_ / ".current-XXXXXX").string();
    // mkstemp serves only to find an unused name. Its file is removed again because symlink()
    // refuses an existing path; the final rename then replaces `current` in one step.
    const int descriptor = ::mkstemp(link.data());
    if (descriptor < 0)
        throw VeltrinError(FailureKind::refusal, notInstalled);
    ::close(descriptor);
    ::unlink(link.c_str());
    // The link is relative, so the install can be moved as a whole.
    if (::symlink(std::string(version).c_str(), link.c_str()) != 0 ||
        ::rename(link.c_str(), current().c_str()) != 0) {
        ::unlink(link.c_str());
        throw VeltrinError(FailureKind::refusal, notInstalled);
    }
}

}  // namespace veltrin
