/*
 * Makes a lighter MP4 copy of a video with x264, or answers that the original is light enough
 * already. The order is fixed: quick refusals, rules, plan, pinned encoder, disk room, a digest of
 * the original, then encode, mux and a last look at the original. VideoRun carries the state
 * between the middle steps: its passes leave video.mkv, the stream's start and the counts that mux
 * and logSummary read. Refusals leave as a thrown VeltrinError, while "already light" comes back
 * as an ordinary result.
 */
#include "VeltrinWorker/video/VideoJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinCore/video/VideoChanges.h"
#include "VeltrinCore/video/VideoPlanner.h"
#include "VeltrinCore/video/VideoProgress.h"
#include "VeltrinCore/video/VideoRefusal.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/video/X264Arguments.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"
#include "VeltrinPlatform/files/ProgressFile.h"
#include "VeltrinPlatform/files/ScratchFolders.h"
#include "VeltrinPlatform/files/SettledSource.h"
#include "VeltrinPlatform/files/SourceFacts.h"
#include "VeltrinPlatform/processes/ProgramFolder.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/video/EncodeFailure.h"
#include "VeltrinWorker/video/PinnedX264.h"
#include "VeltrinWorker/video/ProvenCopy.h"
#include "VeltrinWorker/video/X264Run.h"

namespace veltrin {

namespace {

// Marks that tell the two failures raised here apart in the log: no usable stream from the
// encoder, and a copy the check refused.
constexpr int noOutputLine = 55;
constexpr int failedCheckLine = 205;

// The format must take exactly one double; text beyond 63 characters is cut off, not written past
// the buffer.
std::string fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One job's encoding, muxing and bookkeeping.
class VideoRun {
  public:
    // Source, plan and rules are kept by reference, so the caller must hold them until logSummary
    // is done.
    VideoRun(JobContext& job, const VideoSource& source, const VideoPlan& plan,
             const VideoRules& rules, std::filesystem::path x264)
        : job_(job),
          source_(source),
          plan_(plan),
          rules_(rules),
          x264_(std::move(x264)),
          context_(EncodeContext::fromSettings(job.scratch(), job.runState(), std::cerr,
                                               job.clock(), job.settings())) {}

    void encode() {
        started_ = job_.clock().now();
        report(0);
        const auto video = (job_.scratch() / "video.mkv").string();
        const auto stats = (job_.scratch() / "pass.log").string();
        // A crf plan needs one pass; any other mode needs two.
        if (plan_.mode == "crf") {
            // Its rate is only known as it is encoded: the output is watched against the most
            // the copy may take.
            pass(1, X264Arguments::constantQuality(plan_, video),
                 X264Run::OutputLimit{video, VideoPlanner::largestPictureBytes(
                                                 source_.probe.durationSeconds, rules_.audio.kbps,
                                                 WorkLimits::standard().scratchBytes)});
        } else {
            // The first pass is given only the statistics path and the second that path and the
            // video's, so they cannot be swapped.
            pass(1, X264Arguments::firstPass(plan_, stats));
            pass(2, X264Arguments::secondPass(plan_, stats, video));
        }
        std::error_code error;
        const auto size = std::filesystem::file_size(video, error);
        // A stream that is missing or empty fails here, before the mux would read it. No exception
        // exists at this point, so the log says "no error" unless the disk turns out to be full,
        // which changes only the sentence thrown.
        if (error || size == 0)
            EncodeFailure::fail(context_, nullptr, noOutputLine);
    }

    // Publishes the copy only once it is proven: its sound is heard to play as the source's from
    // first moment to last, however the copy has to carry it (ProvenCopy).
    void mux() {
        muxStarted_ = job_.clock().now();
        const auto out = job_.scratch() / "out.mp4";
        const auto made = ProvenCopy::make(context_, job_.scratch() / "video.mkv", source_, rules_,
                                           plan_, videoStart_, out);
        // Kept for the sentence that tells the user what changed, which video() builds after the
        // mux.
        audioDropped_ = made.soundDropped;
        if (!made.verdict.passes())
            EncodeFailure::failBecause(
                context_, "the copy check refused it: " + made.verdict.detail, failedCheckLine);
        // The result name appears only after the check has passed, so a refused copy stays behind
        // as out.mp4 and is never taken for a result.
        std::filesystem::rename(out, job_.scratch() / "result.mp4");
        report(1);
    }

    bool audioDropped() const { return audioDropped_; }

    // Call it after mux(): both times run up to this call, so the mux figure also holds the last
    // look at the original, and the total spans everything since encode() began.
    void logSummary(std::int64_t originalBytes, std::int64_t copyBytes) const {
        const auto& probe = source_.probe;
        std::string line =
            "video: " + std::to_string(probe.displayWidth()) + "x" +
            std::to_string(probe.displayHeight()) + "@" + fixed("%.3f", probe.fps) + " " +
            caseName(probe.colour) + " " + fixed("%.1f", probe.durationSeconds) + "s -> " +
            std::to_string(plan_.width) + "x" + std::to_string(plan_.height) + "@" +
            fixed("%.3f", plan_.fps()) + " " + plan_.mode + " " + std::to_string(plan_.videoKbps) +
            "kbps, " + std::to_string(frames_) + " frames, " + std::to_string(originalBytes) +
            " -> " + std::to_string(copyBytes) + " bytes, passes " + passList() + ", x264 cpu " +
            fixed("%.1fs", cpuSeconds_) + ", mux " +
            fixed("%.1fs", job_.clock().secondsSince(muxStarted_)) + ", total " +
            fixed("%.1fs", job_.clock().secondsSince(started_)) + "\n";
        std::cerr << line << std::flush;
    }

  private:
    void report(double fraction) const { ProgressFile::write(job_.scratch(), fraction); }

    // Runs one encoder pass and adds it to the totals. Durations and processor time add up over
    // the passes, while frames_ and videoStart_ are replaced, so after two passes they describe
    // the second, the one that wrote the video.
    void pass(long number, const std::vector<std::string>& arguments,
              const std::optional<X264Run::OutputLimit>& limit = std::nullopt) {
        const auto start = job_.clock().now();
        auto done = X264Run::pass(
            source_, plan_, x264_, arguments,
            [&](double f) { report(VideoProgress::overall(plan_.mode, number, f)); }, context_,
            limit);
        durations_.push_back(job_.clock().secondsSince(start));
        cpuSeconds_ += done.cpuSeconds;
        frames_ = done.frames;
        videoStart_ = done.start;
    }

    // Passes of 12.34 and 5 seconds give ["12.3s", "5.0s"]; a single pass gives one entry without
    // a comma.
    std::string passList() const {
        std::string list = "[";
        for (std::size_t i = 0; i < durations_.size(); ++i)
            list += (i ? ", \"" : "\"") + fixed("%.1fs", durations_[i]) + "\"";
        return list + "]";
    }

    JobContext& job_;
    const VideoSource& source_;
    const VideoPlan& plan_;
    const VideoRules& rules_;
    std::filesystem::path x264_;
    EncodeContext context_;
    Clock::TimePoint started_;
    Clock::TimePoint muxStarted_;
    std::vector<double> durations_;
    double cpuSeconds_ = 0;
    std::int64_t frames_ = 0;
    // Set by the last pass and handed to ProvenCopy, which uses it for both the mux and the check,
    // so encode() must come before mux().
    double videoStart_ = 0;
    bool audioDropped_ = false;
};

// Refuses before any encoding when the scratch volume has less than the plan needs. Exactly enough
// passes, and so does a volume whose free space cannot be told.
void checkRoom(const std::filesystem::path& scratch, const VideoSource& source,
               const VideoPlan& plan) {
    const auto available = DiskSpace::available(scratch, realFileSystem());
    if (available && *available < VideoPlanner::roomNeeded(plan, source.probe.durationSeconds))
        throw VeltrinError(FailureKind::refusal, Refusals::videoNoRoom);
}

// The original's content as the encode is about to read it, read whole once: the file the job
// checked, at its place, once it holds still.
SourceLook contentAtStart(const std::filesystem::path& original, const SourceFacts& before,
                          const Clock& clock) {
    const auto read = SettledSource::content(original, std::nullopt, clock);
    if (read.kind == SourceLook::Kind::unreadable)
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableSource);
    // Another file put at the same path has another device or inode, and an edit that changes the
    // length another size; both are refused, as is a read that gave no digest. The digest returned
    // is what checkUnchanged later compares with.
    if (!read.digest || read.identity.device != before.identity.device ||
        read.identity.inode != before.identity.inode ||
        read.identity.bytes != before.identity.bytes)
        throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
    return read;
}

// The copy is of the content read at the start only while the original held still since, or
// reads as that content once it holds still again. One gone from its place once the encode is
// done is no matter here: the application tells the user when the copy is to be saved.
void checkUnchanged(const std::filesystem::path& original, const SourceLook& start,
                    const Clock& clock) {
    auto verdict = SourceCheck::judge(start.identity, start.digest, SourceFacts::look(original));
    // Only a first look that finds the file changed or unsettled leads to a read of its content. A
    // file merely touched can still pass, as its digest is the same; one still unsettled after
    // that read is refused like a changed one.
    if (verdict == SourceCheck::Verdict::unsettled || verdict == SourceCheck::Verdict::changed)
        verdict = SourceCheck::judge(start.identity, start.digest,
                                     SettledSource::content(original, start.digest, clock));
    if (verdict == SourceCheck::Verdict::changed || verdict == SourceCheck::Verdict::unsettled)
        throw VeltrinError(FailureKind::refusal, Refusals::sourceChanged);
}

}  // namespace

WorkerResult video(JobContext& job, const std::filesystem::path& original,
                   const SourceFacts& before) {
    // By default, writing to a pipe whose reader has exited kills the process. Ignored, the signal
    // turns into a write error the job can report. The setting holds for the whole process and is
    // not restored.
    std::signal(SIGPIPE, SIG_IGN);
    if (before.identity.bytes < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::emptyFile);
    if (access(original.c_str(), R_OK) != 0)
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableSource);
    const auto& variable = job.settings().videoRules;
    // Rules named in the settings are passed as a view of the settings' own string, so that string
    // must outlive the call.
    const auto rules = VideoShare::loadRules(
        programFolder() / "VeltrinWorker",
        variable ? std::optional<std::string_view>(*variable) : std::nullopt, contentsOf);
    if (!rules)
        throw VeltrinError(FailureKind::refusal, Refusals::videoUnavailable);
    const auto source = VideoSource::open(original, before.identity.bytes);
    auto planned = VideoPlanner::plan(source.probe, *rules, WorkLimits::standard().scratchBytes);
    if (auto* refusal = std::get_if<VideoRefusal>(&planned)) {
        // Not a failure: the result is unchanged and gives the original's size for both sizes, as
        // no copy is offered.
        if (*refusal == VideoRefusal::alreadyLight)
            return {Outcome::unchanged, Refusals::videoAlreadyLight, before.identity.bytes,
                    before.identity.bytes};
        throw VeltrinError(FailureKind::refusal, sentence(*refusal));
    }
    // Points into planned, which must therefore stay untouched while the run uses the plan.
    const auto& plan = std::get<VideoPlan>(planned);
    const auto x264 = X264Run::pinned(programFolder(),
                                      job.settings().x264 ? job.settings().x264->c_str() : nullptr);
    // The user gets the same sentence as for missing rules, so only this log line tells that the
    // encoder was the reason.
    if (!x264) {
        std::cerr << "x264 beside the worker is missing or not the pinned build (x264 and "
                  << PinnedX264::shipped().libraryName << " must match the build's digests)\n"
                  << std::flush;
        throw VeltrinError(FailureKind::refusal, Refusals::videoUnavailable);
    }
    // Comes before contentAtStart, so a job without room is refused without reading the whole
    // original.
    checkRoom(job.scratch(), source, plan);
    // Must be read before the encode: a digest taken later could be of content the encoder never
    // saw.
    const auto start = contentAtStart(original, before, job.clock());
    VideoRun run(job, source, plan, *rules, *x264);
    run.encode();
    run.mux();
    // Comes after the mux, not just the encode, since the mux still takes the sound from the
    // original.
    checkUnchanged(original, start, job.clock());
    const auto copyBytes =
        static_cast<std::int64_t>(std::filesystem::file_size(job.scratch() / "result.mp4"));
    run.logSummary(before.identity.bytes, copyBytes);
    // With a lighterThan of 0.5 and an original of 1,000,000 bytes, a copy of 500,000 is handed
    // over and one of 500,001 is not; the answer is then the same as when the planner finds the
    // video already light.
    if (copyBytes < 1 || rules->publish.lighterThan * static_cast<double>(before.identity.bytes) <
                             static_cast<double>(copyBytes))
        return {Outcome::unchanged, Refusals::videoAlreadyLight, before.identity.bytes,
                before.identity.bytes};
    // Reached only with a copy to hand over. With keepScratch set, the encoder's stream and
    // statistics stay in the folder beside the result.
    if (!job.settings().keepScratch)
        ScratchFolders::removeIntermediates(job.scratch(), "result.mp4");
    WorkerResult made(Outcome::ready,
                      VideoChanges(source.probe, plan, run.audioDropped()).sentence(),
                      before.identity.bytes, copyBytes, "result.mp4");
    // The digest from before the encode, so it stands for the content the copy was made of,
    // whatever the path holds by now.
    made.sourceDigest = start.digest;
    return made;
}

}  // namespace veltrin
