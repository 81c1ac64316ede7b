#include "VeltrinMedia/video/MovieTrial.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/files/SourceFacts.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/MemoryCeiling.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin::MovieTrial {

namespace {

// What a trial found: whether the file opened within the helper's limits, or why not.
enum class Verdict {
    opened,
    refused,     // the helper could not open it within its limits
    changed,     // the file changed while it was tried
    unstarted,   // the helper could not be started
    stalled,     // no answer by the deadline
    unanswered,  // the helper ended without an answer
};

// How this process opens movies, and the trials its files have had, by what file each was.
struct Trials {
    std::mutex lock;
    std::optional<std::filesystem::path> helper;
    std::chrono::milliseconds deadline = standardDeadline;
    bool here = false;
    std::map<std::string, std::shared_future<Verdict>> tried;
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

// One line of the log (standard error), written at once so lines of threads never interleave.
void report(const std::filesystem::path& helper, const std::string& what) {
    const auto line = "movie trial: " + helper.filename().string() + ' ' + what + '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

// What the way the helper, stopped at `deadline`, ended says of the file held as `descriptor`,
// whose identity was `identity` when the trial began; logs why when the file did not open.
Verdict verdictOn(const ProcessEnding& ending, const std::filesystem::path& helper,
                  std::chrono::milliseconds deadline, const std::string& identity, int descriptor) {
    using Kind = ProcessEnding::Kind;
    if (ending.succeeded() && ending.output == identity && identityOf(descriptor) == identity)
        return Verdict::opened;
    if (ending.succeeded() && !ending.output.empty()) {
        report(helper, "answered for the file as it was before it changed");
        return Verdict::changed;
    }
    if (ending.kind == Kind::exited && ending.value == 1) {
        report(helper, "could not open the file within its limits");
        return Verdict::refused;
    }
    if (ending.kind == Kind::timedOut) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g",
                      std::chrono::duration<double>(deadline).count());
        report(helper, std::string("gave no answer in ") + seconds + " s and was stopped");
        return Verdict::stalled;
    }
    if (ending.kind == Kind::signalled && ending.value == SIGXCPU)
        report(helper, "used up its processor time without an answer");
    else if (ending.kind == Kind::signalled)
        report(helper, "ended by signal " + std::to_string(ending.value) + " (" +
                           strsignal(ending.value) + ") without an answer");
    else
        report(helper, "exited " + std::to_string(ending.value) + " without an answer");
    return Verdict::unanswered;
}

// The helper's verdict on the file held as `descriptor`, named `path`, whose identity is
// `identity`.
Verdict triedBy(const std::filesystem::path& helper, std::chrono::milliseconds deadline,
                const std::filesystem::path& path, const std::string& identity, int descriptor) {
    ChildProcess trial;
    trial.program = helper;
    // It ends with us: a trial is only ever waited for.
    trial.arguments = {path.string(), std::to_string(getpid())};
    trial.captureOutput = true;
    trial.errors = "/dev/null";
    // In our group, so that whoever measures or stops it (the worker's watcher) counts the
    // trial too.
    trial.ownGroup = false;
    trial.deadline = systemClock().now() + deadline;
    try {
        return verdictOn(PosixProcessRunner::shared().run(trial), helper, deadline, identity,
                         descriptor);
    } catch (const ProcessError& error) {
        report(helper,
               error.kind() == ProcessError::Kind::cannotStart
                   ? std::string("could not be started: ") + std::strerror(error.code())
                   : std::string("could not be waited for: ") + std::strerror(error.code()));
        return error.kind() == ProcessError::Kind::cannotStart ? Verdict::unstarted
                                                               : Verdict::unanswered;
    }
}

// Whether a verdict holds for the file as long as it stays as it was: a trial that could not run
// or did not answer said nothing of it, and is made again.
bool lasts(Verdict verdict) {
    return verdict == Verdict::opened || verdict == Verdict::refused;
}

void admitOn(Verdict verdict) {
    switch (verdict) {
        case Verdict::opened:
            return;
        case Verdict::refused:
            throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
        case Verdict::changed:
            throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
        case Verdict::unstarted:
            throw VeltrinError(FailureKind::refusal, Refusals::videoUnavailable);
        case Verdict::stalled:
            throw VeltrinError(FailureKind::refusal, Refusals::videoStalled);
        case Verdict::unanswered:
            throw VeltrinError(FailureKind::refusal, Refusals::videoEncodeFailed);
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

void tryWith(std::filesystem::path helper, std::chrono::milliseconds deadline) {
    std::lock_guard held(trials().lock);
    trials().helper = std::move(helper);
    trials().deadline = deadline;
}

void openHere(const std::filesystem::path& movie) {
    MemoryCeiling::holdThisProcess(MovieInput::ceilingOf(movie));
    std::lock_guard held(trials().lock);
    trials().here = true;
}

void admit(const std::filesystem::path& path, int descriptor) {
    auto& all = trials();
    std::promise<Verdict> outcome;
    std::shared_future<Verdict> trial;
    std::optional<std::filesystem::path> helper;
    std::chrono::milliseconds deadline{};
    std::optional<std::string> identity;
    {
        std::lock_guard held(all.lock);
        if (all.here)
            return;
        identity = identityOf(descriptor);
        if (!all.helper || !identity)
            admitOn(Verdict::refused);
        if (const auto found = all.tried.find(*identity); found != all.tried.end()) {
            trial = found->second;
        } else {
            trial = all.tried.emplace(*identity, outcome.get_future().share()).first->second;
            helper = all.helper;
            deadline = all.deadline;
        }
    }
    if (helper) {
        const auto verdict = triedBy(*helper, deadline, path, *identity, descriptor);
        outcome.set_value(verdict);
        if (!lasts(verdict)) {
            std::lock_guard held(all.lock);
            all.tried.erase(*identity);
        }
    }
    admitOn(trial.get());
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
