#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin {

// A self-contained install the user may update: `<base>/<version>/Veltrin` runs, and
// `<base>/current` is a symbolic link to that version's folder, in a folder the user can
// write. Versions are installed beside each other and `current` is switched in one rename.
class SelfInstall {
  public:
    // The install the running program belongs to, or none (a system-wide or build-tree copy
    // is never updated in place). `program` is the running program's real path.
    static std::optional<SelfInstall> of(const std::filesystem::path& program);

    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path current() const { return base_ / "current"; }
    // The program the relaunch starts: the one `current` points to after a switch.
    std::filesystem::path relaunchProgram() const { return current() / "Veltrin"; }

    // A new private folder in the base for downloads and extraction, removed by the caller.
    std::filesystem::path makeStaging() const;
    // Moves an extracted version in beside the others as `<base>/<version>` and points
    // `current` at it atomically. The version must be a plain name (letters, digits, ".", "-",
    // "_"), the folder must hold the program, and no folder of that name may exist. Throws
    // VeltrinError and leaves `current` as it was on any failure.
    void install(const std::filesystem::path& extracted, std::string_view version) const;

  private:
    explicit SelfInstall(std::filesystem::path base) : base_(std::move(base)) {}
    void switchCurrent(std::string_view version) const;

    std::filesystem::path base_;
};

}  // namespace veltrin
