/*
 * Finds the judges and the cjpegli encoder on disk. Each lookup lists its candidate places in
 * order and takes the first that passes: for a judge, an executable file whose code digest matches
 * the pin, for the encoder just an executable file. The digest is computed over a memory mapping
 * of the file.
 */
#include "VeltrinWorker/tools/PinnedTools.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinWorker/job/Compressor.h"

namespace veltrin {

namespace {

// The one place the lookups read the environment.
std::optional<std::string> environmentValue(const char* name) {
    // A variable that is set but empty still counts as a value; it becomes an empty path, which
    // isExecutable turns down.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::filesystem::path> pinned(const Compressor& job, std::string_view name,
                                            const char* variable, std::string_view pin) {
    return PinnedTools::firstPinned(
        PinnedTools::places(job.tools().helpersFolder(), name, environmentValue(variable)), pin);
}

}  // namespace

std::optional<std::filesystem::path> pinnedSSIMULACRA2(const Compressor& job) {
    return pinned(job, "ssimulacra2", "VELTRIN_SSIMULACRA2", BalancedNext::ssimulacra2CodeSHA256());
}

std::optional<std::filesystem::path> pinnedJudge(const Compressor& job) {
    return pinned(job, "butteraugli_main", "VELTRIN_BUTTERAUGLI",
                  ModernQualitySearch::judgeCodeSHA256());
}

std::optional<std::filesystem::path> jpegliEncoder(const Compressor& job) {
    return PinnedTools::firstExecutable(PinnedTools::places(job.tools().helpersFolder(), "cjpegli",
                                                            environmentValue("VELTRIN_CJPEGLI")));
}

namespace PinnedTools {

// With the error code, a missing or unreachable path gives false instead of throwing. The regular
// file test matters because directories can pass the X_OK check too.
bool isExecutable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> digestOf(const std::filesystem::path& path, const Digest& digest) {
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    void* mapped = MAP_FAILED;
    // mmap refuses a length of 0, so an empty file is left at MAP_FAILED and ends as nothing, like
    // one that cannot be opened.
    if (fstat(descriptor, &status) == 0 && status.st_size > 0) {
        mapped = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE,
                      descriptor, 0);
    }
    // The mapping stays valid after its descriptor is closed, so one close here serves both
    // success and failure.
    close(descriptor);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(status.st_size);
    // The span is valid only until munmap, so a digest function must not keep it.
    auto result = digest(std::span(static_cast<const std::uint8_t*>(mapped), size));
    munmap(mapped, size);
    return result;
}

std::vector<std::filesystem::path> places(const std::filesystem::path& workerFolder,
                                          std::string_view name,
                                          const std::optional<std::string>& environmentValue) {
    std::vector<std::filesystem::path> found{workerFolder / name};
    if (environmentValue)
        found.emplace_back(*environmentValue);
    return found;
}

std::optional<std::filesystem::path> firstPinned(const std::vector<std::filesystem::path>& places,
                                                 std::string_view pin) {
    for (const auto& place : places) {
        // The cheap executable test comes first, so other files are never hashed. A wrong digest
        // only moves the search on: another build beside the worker does not hide a matching one
        // at the variable's path.
        if (isExecutable(place) &&
            ModernQualitySearch::matchesPin(digestOf(place, ModernQualitySearch::codeDigest), pin))
            return place;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> firstExecutable(
    const std::vector<std::filesystem::path>& places) {
    for (const auto& place : places) {
        if (isExecutable(place))
            return place;
    }
    return std::nullopt;
}

}  // namespace PinnedTools

}  // namespace veltrin
