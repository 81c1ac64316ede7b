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

// A file that vanished while counting holds nothing any more.
std::int64_t bytesOf(const fs::path& file) {
    try {
        return fileSize(file);
    } catch (const SystemError&) {
        return 0;
    }
}

// Drag-out copies lie three folders down: drag/<job>/<copy>/<name>.
std::int64_t treeBytes(const fs::path& folder) {
    std::int64_t sum = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        sum += bytesOf(entry->path());
    return sum;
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
        if (folder.filename() == dragFolderName) {
            sum += treeBytes(folder);
            continue;
        }
        for (const auto& child : entriesOf(folder))
            sum += bytesOf(child);
    }
    return sum;
}

}  // namespace veltrin::ScratchLayout
