#include "VeltrinWorker/video/X264Child.h"

#include <signal.h>

#include "VeltrinCore/video/X264Arguments.h"
#include "VeltrinPlatform/files/MappedFiles.h"

namespace veltrin {

namespace {

constexpr std::size_t tailLines = 40;

ChildProcess encoderProcess(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments) {
    ChildProcess child;
    child.program = program;
    child.arguments = arguments;
    child.ownGroup = false;
    return child;
}

}  // namespace

X264Child::X264Child(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments, const Clock& clock)
    : clock_(clock),
      lastProgress_(clock.now()),
      process_(encoderProcess(program, arguments), [this](std::string_view line) { take(line); }) {}

void X264Child::noteWrite() {
    std::lock_guard hold(lock_);
    lastProgress_ = clock_.now();
}

void X264Child::noteFirstFrame() {
    std::lock_guard hold(lock_);
    firstFrameFed_ = true;
    lastProgress_ = clock_.now();
}

double X264Child::idleSeconds() const {
    std::lock_guard hold(lock_);
    return clock_.secondsSince(lastProgress_);
}

bool X264Child::firstFrameFed() const {
    std::lock_guard hold(lock_);
    return firstFrameFed_;
}

std::vector<std::string> X264Child::tail(std::size_t count) const {
    std::lock_guard hold(lock_);
    const auto skipped = tail_.size() > count ? tail_.size() - count : 0;
    return {tail_.begin() + static_cast<std::ptrdiff_t>(skipped), tail_.end()};
}

std::optional<std::string> X264Child::foreignLibrary(const std::filesystem::path& pinned) const {
    for (const auto& mapping : MappedFiles::of(process_.pid())) {
        const auto name = std::filesystem::path(mapping.path).filename().string();
        if (name.starts_with("libx264.so") && !MappedFiles::isFile(mapping, pinned))
            return mapping.path;
    }
    return std::nullopt;
}

void X264Child::kill() {
    process_.signal(SIGKILL);
}

void X264Child::killStalled() {
    stalled_ = true;
    process_.signal(SIGCONT);
    process_.signal(SIGKILL);
}

void X264Child::take(std::string_view line) {
    std::lock_guard hold(lock_);
    if (X264Arguments::frames(line)) {
        lastProgress_ = clock_.now();
        return;
    }
    tail_.emplace_back(line);
    if (tail_.size() > tailLines)
        tail_.pop_front();
}

}  // namespace veltrin
