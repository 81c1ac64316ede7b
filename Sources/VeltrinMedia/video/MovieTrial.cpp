#include "VeltrinMedia/video/MovieTrial.h"

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/files/SourceFacts.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/MemoryCeiling.h"

namespace veltrin::MovieTrial {

namespace {

// How this process opens movies, and the trials its files have had, by what file each was.
struct Trials {
    std::mutex lock;
    std::optional<std::filesystem::path> helper;
    bool here = false;
    std::map<std::string, std::shared_future<bool>> tried;
};

Trials& trials() {
    static Trials all;
    return all;
}

// Which regular file `descriptor` holds, in what state, as a line of numbers; nothing for
// anything else.
std::optional<std::string> identityOf(int descriptor) {
    const auto facts = SourceFacts::ofOpen(descriptor);
    if (!facts || !facts->isRegularFile)
        return std::nullopt;
    const auto& file = facts->identity;
    return std::to_string(file.device) + ' ' + std::to_string(file.inode) + ' ' +
           std::to_string(file.bytes) + ' ' + std::to_string(file.modified.seconds) + ' ' +
           std::to_string(file.modified.nanoseconds) + ' ' + std::to_string(file.changed.seconds) +
           ' ' + std::to_string(file.changed.nanoseconds) + '\n';
}

// What the helper said of the file it opened as `path`: the file's identity line when it opened
// it within its limits; whether it could be started at all.
struct Said {
    std::optional<std::string> opened;
    bool started = true;
};

Said triedBy(const std::filesystem::path& helper, const std::filesystem::path& path) {
    ChildProcess trial;
    trial.program = helper;
    trial.arguments = {path.string()};
    trial.captureOutput = true;
    trial.errors = "/dev/null";
    // In our group, so that whoever measures or stops it (the worker's watcher) counts the
    // trial too.
    trial.ownGroup = false;
    try {
        const auto ending = PosixProcessRunner::shared().run(trial);
        return {ending.succeeded() ? std::optional(ending.output) : std::nullopt};
    } catch (const ProcessError&) {
        return {std::nullopt, false};
    }
}

// Opens a decoder of each picture and sound stream of `input` as this system opens one at the
// most cost (its most threads, no limit of its own on a picture's size); false when one needs
// more memory or threads than the process may take. A stream whose decoder fails otherwise, or that
// has none, is left to whoever would decode it.
bool decodersOpen(const MovieInput& input) {
    for (unsigned i = 0; i < input.context()->nb_streams; ++i) {
        const auto* stream = input.stream(static_cast<int>(i));
        const auto kind = stream->codecpar->codec_type;
        const bool picture =
            kind == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (!picture && kind != AVMEDIA_TYPE_AUDIO)
            continue;
        const auto codec = MovieInput::decoderFor(stream);
        if (!codec)
            continue;
        if (picture)
            VideoDecoder::setUp(codec.get(), 0, VideoDecoder::mostThreads);
        const int status = MovieInput::openDecoder(codec.get(), codec->codec);
        // Memory, or a thread's stack, that the process may not have.
        if (status == AVERROR(ENOMEM) || status == AVERROR(EAGAIN))
            return false;
    }
    return true;
}

}  // namespace

void tryWith(std::filesystem::path helper) {
    std::lock_guard held(trials().lock);
    trials().helper = std::move(helper);
}

void openHere(const std::filesystem::path& movie) {
    MemoryCeiling::holdThisProcess(MovieInput::ceilingOf(movie));
    std::lock_guard held(trials().lock);
    trials().here = true;
}

bool passes(const std::filesystem::path& path, int descriptor) {
    auto& all = trials();
    std::promise<bool> outcome;
    std::shared_future<bool> trial;
    std::optional<std::filesystem::path> helper;
    std::optional<std::string> identity;
    {
        std::lock_guard held(all.lock);
        if (all.here)
            return true;
        identity = identityOf(descriptor);
        if (!all.helper || !identity)
            return false;
        if (const auto found = all.tried.find(*identity); found != all.tried.end()) {
            trial = found->second;
        } else {
            trial = all.tried.emplace(*identity, outcome.get_future().share()).first->second;
            helper = all.helper;
        }
    }
    if (!helper)
        return trial.get();
    const auto said = triedBy(*helper, path);
    // The file held is the one tried only when the helper opened this very file, and it has not
    // changed since this process took its measure.
    outcome.set_value(said.opened == identity && identityOf(descriptor) == identity);
    if (!said.started) {
        // Tried again at its next opening: starting a process may fail for a moment.
        std::lock_guard held(all.lock);
        all.tried.erase(*identity);
    }
    return trial.get();
}

std::optional<std::string> tryHere(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const auto identity = file.isOpen() ? identityOf(file.get()) : std::nullopt;
    if (!identity)
        return std::nullopt;
    const auto held = "/proc/self/fd/" + std::to_string(file.get());
    try {
        openHere(held);
        const MovieInput input(held);
        return decodersOpen(input) ? identity : std::nullopt;
    } catch (const VeltrinError&) {
        return std::nullopt;
    }
}

}  // namespace veltrin::MovieTrial
