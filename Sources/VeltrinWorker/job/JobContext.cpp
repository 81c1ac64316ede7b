/*
 * Sets up what the steps of one job share and answers their questions about time and the working
 * copy. The constructor reads the clock once, and both the time budget and the detail budget count
 * from that reading. The methods that read the working copy need it to lie in the scratch folder
 * already, under the name input() derives from the request.
 */
#include "VeltrinWorker/job/JobContext.h"

#include <fstream>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/protocol/JobCores.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"
#include "VeltrinPlatform/files/ProgressFile.h"
#include "VeltrinPlatform/processes/ProgramFolder.h"
#include "VeltrinPlatform/system/ProcessTable.h"

namespace veltrin {

namespace {

constexpr double intactJPEGCheckSeconds = 8;
constexpr std::uint32_t pngSideLimit = 200'000;

std::string leadingBytes(const std::filesystem::path& file, std::size_t count) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw SystemError(errno, "Could not open", file);
    std::string bytes(count, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(count));
    if (stream.bad())
        throw SystemError(errno, "Could not read", file);
    // A file shorter than `count` gives fewer bytes and no error, so callers must check the size
    // before indexing.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Most significant byte first: 00 00 01 02 gives 258. Without the cast, a byte from 0x80 up
    // could sign-extend over the bits already gathered.
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::filesystem::path workerFolderOr(std::filesystem::path folder) {
    return folder.empty() ? programFolder() : folder;
}

// The view borrows the text, which must outlive it.
std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

// Later initialisers read `request_`, `settings_`, `started_` and `runState_`, so those members
// must be declared before the ones built from them.
JobContext::JobContext(WorkerRequest request, WorkerSettings settings,
                       std::filesystem::path helpersFolder, const Clock& clock,
                       ProcessRunner& processRunner)
    : request_(std::move(request)),
      settings_(std::move(settings)),
      clock_(clock),
      started_(clock.now()),
      timeBudget_(settings_.timeBudgetSeconds()),
      runState_(std::make_shared<RunState>()),
      detailBudget_(std::make_shared<DetailBudget>(started_, viewOf(settings_.detailBudget),
                                                   viewOf(settings_.detailCeiling))),
      tools_(
          request_.scratch, workerFolderOr(std::move(helpersFolder)), *runState_,
          [](const std::filesystem::path& scratch) {
              return DiskSpace::isNearlyFull(scratch, realFileSystem());
          },
          "/usr/bin", processRunner),
      cores_(JobCores::fromSetting(ProcessTable::usableProcessors(), viewOf(settings_.cores))) {}

Clock::TimePoint JobContext::budgetEnd(double heldBack) const {
    return started_ + Clock::seconds(timeBudget_ - heldBack);
}

std::filesystem::path JobContext::input() const {
    return scratch() / ScratchLayout::workingCopyName(request_.input);
}

std::string JobContext::inputHead(std::size_t count) const {
    return leadingBytes(input(), count);
}

void JobContext::reportProgress(double fraction) const {
    ProgressFile::write(scratch(), fraction);
}

void JobContext::requireIntactJPEG(const std::filesystem::path& pixels,
                                   const std::optional<std::filesystem::path>& profile) const {
    // Whichever comes first: with 5 s of the budget left, the decode gets 5 s, not 8.
    const auto deadline =
        std::min(clock_.now() + Clock::seconds(intactJPEGCheckSeconds), budgetEnd());
    std::vector<std::string> arguments{"-rgb"};
    if (profile)
        arguments.insert(arguments.end(), {"-icc", profile->string()});
    arguments.insert(arguments.end(), {"-outfile", pixels.string(), input().string()});
    // A decoder that died by a signal did not prove the JPEG intact.
    int status = tools_.tool("djpeg", arguments, std::nullopt, false, deadline);
    // djpeg exits with 2 when it decoded with warnings, so a JPEG that still gave a picture is
    // refused too.
    if (status >= 1 || status == ToolRunner::endedBySignal) {
        throw VeltrinError(FailureKind::damaged, Refusals::damaged("JPEG"));
    }
}

void JobContext::refuseUnreadableDimensions() const {
    const auto head = inputHead(24);
    // A PNG's signature takes 8 bytes and the IHDR chunk's length and type 8 more, which puts the
    // width at 16 and the height at 20.
    if (head.size() == 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        const auto width = bigEndian32(head, 16);
        const auto height = bigEndian32(head, 20);
        if (std::max(width, height) > pngSideLimit) {
            throw VeltrinError(FailureKind::refusal,
                               Refusals::beyondMacOSSide(width, height, pngSideLimit));
        }
    }
    // Every path throws: a PNG with a side of 200,001 gets the sentence naming its size, while one
    // of 200,000 or any other content ends here.
    throw VeltrinError(FailureKind::refusal, Refusals::unknownDimensions);
}

}  // namespace veltrin
