/*
 * Names the scratch folder of a work item and the files in it.
 */
#include "VeltrinCore/protocol/ScratchLayout.h"

#include "VeltrinCore/base/PathNames.h"

namespace veltrin::ScratchLayout {

namespace fs = std::filesystem;

const std::set<std::string>& kept() {
    static const std::set<std::string> names{"request.json", "result.json", "worker.log",
                                             "before.png", "after.png"};
    return names;
}

bool isResultName(const std::string& artifact) {
    // "result.jpg" passes; "sub/result.jpg" and "output.jpg" do not.
    return PathNames::lastComponent(artifact) == artifact && artifact.starts_with("result.") &&
           artifact.find('/') == std::string::npos;
}

std::string workingCopyName(std::string_view input) {
    return "source-copy." + std::string(PathNames::extension(input));
}

fs::path directory(const fs::path& root, const WorkItem& item) {
    // The alternative's raw value keeps its folder apart from that of the job's own run, since
    // both carry the same job ID.
    auto name = item.jobID.string();
    if (item.alternative)
        name += '.' + std::string(rawValue(*item.alternative));
    return root / name;
}

}  // namespace veltrin::ScratchLayout
