#include "VeltrinPlatform/files/ScratchFolders.h"

#include <vector>

#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinPlatform/system/SystemMeasures.h"

namespace veltrin::ScratchFolders {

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

void removeIntermediates(const fs::path& folder, const std::string& artifact) {
    for (const auto& entry : entriesOf(folder)) {
        const auto name = entry.filename().string();
        if (name == PathNames::lastComponent(artifact) || ScratchLayout::kept().contains(name))
            continue;
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

std::int64_t heldBytes(const fs::path& root) {
    std::int64_t sum = 0;
    for (const auto& folder : entriesOf(root))
        sum += folder.filename() == ScratchLayout::dragFolderName ? treeBytes(folder)
                                                                  : directBytes(folder);
    return sum;
}

std::int64_t directBytes(const fs::path& folder) {
    std::int64_t sum = 0;
    for (const auto& entry : entriesOf(folder))
        sum += bytesOf(entry);
    return sum;
}

}  // namespace veltrin::ScratchFolders
