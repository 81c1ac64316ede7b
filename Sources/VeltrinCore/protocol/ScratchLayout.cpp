#include "VeltrinCore/protocol/ScratchLayout.h"

namespace veltrin::ScratchLayout {

namespace fs = std::filesystem;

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

}  // namespace veltrin::ScratchLayout
