#include "VeltrinMedia/video/MovieTrial.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/SourceIdentity.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/video/MovieInput.h"
#include "VeltrinMedia/video/VideoDecoder.h"
#include "VeltrinPlatform/files/FileDescriptor.h"
#include "VeltrinPlatform/files/SettledSource.h"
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
    farMore,     // the helper refused its edits, which decode far more than they play
    tooLong,     // the helper refused its edits, which play its samples over and over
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

// Which regular file `descriptor` holds, and in what state; nothing for anything else.
std::optional<SourceIdentity> identityOf(int descriptor) {
    const auto facts = SourceFacts::ofOpen(descriptor);
    if (!facts || !facts->isRegularFile)
        return std::nullopt;
    return facts->identity;
}

// Which regular file `path` names now, following links as an opening does.
std::optional<SourceIdentity> identityAt(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return file.isOpen() ? identityOf(file.get()) : std::nullopt;
}

// `file` as the helper's answer says it: a line of seven numbers.
std::string lineOf(const SourceIdentity& file) {
    return std::to_string(file.device) + ' ' + std::to_string(file.inode) + ' ' +
           std::to_string(file.bytes) + ' ' + std::to_string(file.modified.seconds) + ' ' +
           std::to_string(file.modified.nanoseconds) + ' ' + std::to_string(file.changed.seconds) +
           ' ' + std::to_string(file.changed.nanoseconds) + '\n';
}

// The longest answer there is: seven numbers of at most 20 characters (a 64-bit number's digits,
// or a sign and 19 digits), a space after each but the last and a line feed. The helper's
// output is read no further: more is no answer.
constexpr std::size_t answerNumbers = 7;
constexpr std::size_t longestNumber = std::numeric_limits<std::uint64_t>::digits10 + 1;
constexpr std::size_t longestAnswer = answerNumbers * (longestNumber + 1);

// The file and state `answer` names; nothing when it is not a line as lineOf writes it.
std::optional<SourceIdentity> identityIn(const std::string& answer) {
    SourceIdentity file;
    std::istringstream numbers(answer);
    numbers >> file.device >> file.inode >> file.bytes >> file.modified.seconds >>
        file.modified.nanoseconds >> file.changed.seconds >> file.changed.nanoseconds;
    if (!numbers || lineOf(file) != answer)
        return std::nullopt;
    return file;
}

// One line of the log (standard error), written at once so lines of threads never interleave.
void report(const std::filesystem::path& helper, const std::string& what) {
    const auto line = "movie trial: " + helper.filename().string() + ' ' + what + '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

// One trial: of the file held as `descriptor`, named `path`, which was `before` when it began.
struct Trial {
    std::filesystem::path helper;
    std::chrono::milliseconds deadline;
    std::filesystem::path path;
    SourceIdentity before;
    int descriptor;
};

// What the helper's answer, given as it exited 0, says of the file; logs why when the file did
// not open. The file changed only when this process sees it changed: an answer naming another
// file is no witness of that.
Verdict answered(const std::string& answer, const Trial& trial) {
    if (answer.empty()) {
        report(trial.helper, "exited 0 without an answer");
        return Verdict::unanswered;
    }
    const auto named = identityIn(answer);
    if (!named) {
        report(trial.helper, "gave an answer that could not be read");
        return Verdict::unanswered;
    }
    const bool held = identityOf(trial.descriptor) == trial.before;
    if (held && *named == trial.before)
        return Verdict::opened;
    if (!held || identityAt(trial.path) != trial.before) {
        report(trial.helper, *named == trial.before
                                 ? "answered for the file as it was before it changed"
                                 : "found the file changed while it was tried");
        return Verdict::changed;
    }
    report(trial.helper, "answered for another file than the one it was given");
    return Verdict::unanswered;
}

// What the way the helper ended says of the file; logs why when the file did not open.
Verdict verdictOn(const ProcessEnding& ending, const Trial& trial) {
    using Kind = ProcessEnding::Kind;
    if (ending.kind == Kind::tooMuchOutput) {
        report(trial.helper, "gave an answer that could not be read: longer than the " +
                                 std::to_string(longestAnswer) + " bytes an answer holds");
        return Verdict::unanswered;
    }
    if (ending.succeeded())
        return answered(ending.output, trial);
    if (ending.kind == Kind::exited && ending.value == 1) {
        report(trial.helper, "could not open the file within its limits");
        return Verdict::refused;
    }
    if (ending.kind == Kind::exited && ending.value == decodesFarMoreStatus) {
        report(trial.helper, "refused the file's edits, which decode far more than they play");
        return Verdict::farMore;
    }
    if (ending.kind == Kind::exited && ending.value == playsTooLongStatus) {
        report(trial.helper,
               "refused the file's edits, which play its samples more times than it has bytes");
        return Verdict::tooLong;
    }
    if (ending.kind == Kind::timedOut) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g",
                      std::chrono::duration<double>(trial.deadline).count());
        report(trial.helper, std::string("gave no answer in ") + seconds + " s and was stopped");
        return Verdict::stalled;
    }
    if (ending.kind == Kind::signalled && ending.value == SIGXCPU)
        report(trial.helper, "used up its processor time without an answer");
    else if (ending.kind == Kind::signalled)
        report(trial.helper, "ended by signal " + std::to_string(ending.value) + " (" +
                                 strsignal(ending.value) + ") without an answer");
    else
        report(trial.helper, "exited " + std::to_string(ending.value) + " without an answer");
    return Verdict::unanswered;
}

// The helper's verdict on the file.
Verdict triedBy(const Trial& trial) {
    ChildProcess run;
    run.program = trial.helper;
    // It ends with us, asked for before it runs (and by the helper again, given our id): a
    // trial is only ever waited for.
    run.arguments = {trial.path.string(), std::to_string(getpid())};
    run.endsWithStarter = true;
    run.captureOutput = true;
    run.mostOutput = longestAnswer;
    run.errors = "/dev/null";
    // In our group, so that whoever measures or stops it (the worker's watcher) counts the
    // trial too.
    run.ownGroup = false;
    run.deadline = systemClock().now() + trial.deadline;
    try {
        return verdictOn(PosixProcessRunner::shared().run(run), trial);
    } catch (const ProcessError& error) {
        report(trial.helper,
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
    return verdict == Verdict::opened || verdict == Verdict::refused ||
           verdict == Verdict::farMore || verdict == Verdict::tooLong;
}

void admitOn(Verdict verdict) {
    switch (verdict) {
        case Verdict::opened:
            return;
        case Verdict::refused:
            throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
        case Verdict::farMore:
            throw VeltrinError(FailureKind::refusal, Refusals::videoDecodesFarMore);
        case Verdict::tooLong:
            throw VeltrinError(FailureKind::refusal, Refusals::videoTooLong);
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

namespace {

// The verdict on the movie open as `descriptor`, tried once for each identity it shows.
Verdict verdictOnMovie(const std::filesystem::path& path, int descriptor) {
    auto& all = trials();
    std::promise<Verdict> outcome;
    std::shared_future<Verdict> verdict;
    std::optional<Trial> trial;
    std::string key;
    {
        std::lock_guard held(all.lock);
        if (all.here)
            return Verdict::opened;
        const auto identity = identityOf(descriptor);
        if (!all.helper || !identity)
            return Verdict::refused;
        key = lineOf(*identity);
        if (const auto found = all.tried.find(key); found != all.tried.end()) {
            verdict = found->second;
        } else {
            verdict = all.tried.emplace(key, outcome.get_future().share()).first->second;
            trial = Trial{*all.helper, all.deadline, path, *identity, descriptor};
        }
    }
    if (trial) {
        const auto found = triedBy(*trial);
        outcome.set_value(found);
        if (!lasts(found)) {
            std::lock_guard held(all.lock);
            all.tried.erase(key);
        }
    }
    return verdict.get();
}

}  // namespace

void admit(const std::filesystem::path& path, int descriptor) {
    auto verdict = verdictOnMovie(path, descriptor);
    // A file caught while it is written in place (a sync client or a restore) is tried again
    // once it has held still; whether it still holds what the job read is the job's own check.
    for (int again = 0;
         verdict == Verdict::changed && again < 2 && SettledSource::awaitStill(path, systemClock());
         ++again)
        verdict = verdictOnMovie(path, descriptor);
    admitOn(verdict);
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
        return decodersOpen(input) ? std::optional(lineOf(*identity)) : std::nullopt;
    } catch (const VeltrinError& error) {
        if (error.sentence() == Refusals::videoDecodesFarMore ||
            error.sentence() == Refusals::videoTooLong)
            throw;
        return std::nullopt;
    }
}

}  // namespace veltrin::MovieTrial
