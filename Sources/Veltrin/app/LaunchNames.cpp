/*
 * Turns a launch's arguments into paths by setting a detached thread, which resolves each name,
 * against a timed wait. Both sides share one answer, and however the wait ends the caller gets one
 * path per argument, in order.
 */
#include "Veltrin/app/LaunchNames.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "Veltrin/base/ProcessEnd.h"
#include "VeltrinPlatform/files/CanonicalName.h"

namespace veltrin::LaunchNames {

namespace fs = std::filesystem;

namespace {

// Shared with the resolving thread, which may outlive the launch by as long as a share hangs.
struct Answer {
    std::mutex lock;
    std::condition_variable given;
    std::optional<std::vector<fs::path>> names;
};

std::vector<fs::path> asWritten(const std::vector<std::string>& arguments) {
    std::vector<fs::path> names;
    for (const auto& argument : arguments) {
        std::error_code error;
        const auto absolute = fs::absolute(argument, error);
        // Normalising works on the text alone, so "/a/../b" becomes "/b" without asking the disk
        // that may be hanging.
        names.push_back((error ? fs::path(argument) : absolute).lexically_normal());
    }
    return names;
}

}  // namespace

std::vector<fs::path> of(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds wait) {
    if (arguments.empty())
        return {};
    auto answer = std::make_shared<Answer>();
    // Captures by value: after a timeout the caller's vector may be gone while this thread still
    // reads it.
    std::thread([answer, arguments] {
        std::vector<fs::path> names;
        {
            const ProcessEnd::Call call;
            for (const auto& argument : arguments)
                names.push_back(canonicalName(argument));
        }
        std::lock_guard guard(answer->lock);
        answer->names = std::move(names);
        answer->given.notify_all();
    }).detach();
    std::unique_lock guard(answer->lock);
    // The predicate is tested before sleeping, so an answer given before this wait is not missed.
    if (answer->given.wait_for(guard, wait, [&] { return answer->names.has_value(); }))
        return *answer->names;
    return asWritten(arguments);
}

}  // namespace veltrin::LaunchNames
