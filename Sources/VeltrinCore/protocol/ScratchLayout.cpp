#include "VeltrinCore/protocol/ScratchLayout.h"

#include <vector>

#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/SystemMeasures.h"

namespace veltrin::ScratchLayout {

namespace fs = std::filesystem;

namespace {

// The direct entries of a folder; none when it cannot be listed, and the entries read so far
// when listing fails midway.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        entries.push_back(entry->path());
    return entries;
}

}  // namespace

const std::set<std::string>& kept() {
    static const std::set<std::string> names{"request.json", "result.json", "worker.log",
                                             "before.png", "after.png"};
    return names;
}

fs::path directory(const fs::path& root, const WorkItem& item) {
    auto name = item.jobID.string();
    if (item.alternative)
        name += "." + std::string(rawValue(*item.alternative));
    return root / name;
}

void removeIntermediates(const fs::path& folder, const std::string& artifact) {
    for (const auto& entry : entriesOf(folder)) {
        const auto name = entry.filename().string();
        if (name == PathNames::lastComponent(artifact) || kept().contains(name))
            continue;
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

std::int64_t heldBytes(const fs::path& root) {
    std::int64_t sum = 0;
    for (const auto& folder : entriesOf(root)) {
        for (const auto& child : entriesOf(folder)) {
            try {
                sum += fileSize(child);
            } catch (const SystemError&) {
                // A file that vanished while counting holds nothing any more.
            }
        }
    }
    return sum;
}

}  // namespace veltrin::ScratchLayout
