#include "VeltrinWorker/job/Compressor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/PosixFileSystem.h"
#include "VeltrinPlatform/ProgramFolder.h"
#include "VeltrinPlatform/ProgressFile.h"
#include "VeltrinPlatform/ScratchFolders.h"
#include "VeltrinPlatform/SystemMeasures.h"
#include "VeltrinWorker/image/ImagePreview.h"

namespace veltrin {

namespace {

constexpr std::int64_t largestWorkingCopyBytes = 209'715'200;
constexpr auto intactJPEGCheckTime = std::chrono::seconds(8);
constexpr std::uint32_t pngSideLimit = 200'000;
const char* const keptMessage = "No smaller copy at this quality.";

std::string leadingBytes(const std::filesystem::path& file, std::size_t count) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw SystemError(errno, "Could not open", file);
    std::string bytes(count, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(count));
    if (stream.bad())
        throw SystemError(errno, "Could not read", file);
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// An original whose attributes cannot be read, missing or behind a folder we may not enter, is
// one the user has to make readable.
SourceFacts factsOfOriginal(const std::filesystem::path& source) {
    try {
        return SourceFacts::of(source);
    } catch (const SystemError&) {
        throw VeltrinError(Refusals::unreadableSource);
    }
}

// Only a lossless rewrite, a JPEG turned upright, makes the working copy itself lighter. It is
// published under the result's name, as any lossless copy is, with its previews.
FlowProduct publishedWorkingCopy(FlowProduct product, const std::filesystem::path& scratch) {
    auto extension = product.file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto result = scratch / ("result" + extension);
    std::filesystem::rename(product.file, result);
    thumbnail(result, scratch / "before.png");
    thumbnail(result, scratch / "after.png");
    product.file = result;
    product.disclosure.reset();
    return product;
}

std::filesystem::path workerFolderOr(std::filesystem::path folder) {
    return folder.empty() ? programFolder() : folder;
}

}  // namespace

Compressor::Compressor(WorkerRequest request, CompressorFlows flows,
                       std::filesystem::path helpersFolder)
    : request_(std::move(request)),
      started_(Clock::now()),
      runState_(std::make_shared<RunState>()),
      detailBudget_(std::make_shared<DetailBudget>(DetailBudget::fromEnvironment())),
      flows_(std::move(flows)),
      tools_(request_.scratch, workerFolderOr(std::move(helpersFolder)), *runState_,
             [](const std::filesystem::path& scratch) {
                 return DiskSpace::isNearlyFull(scratch, realFileSystem());
             }) {}

double Compressor::timeBudget() {
    static const double budget = [] {
        const char* value = std::getenv("VELTRIN_TIME_BUDGET");
        return shorterOf(value ? std::optional<std::string_view>(value) : std::nullopt, 100);
    }();
    return budget;
}

std::filesystem::path Compressor::input() const {
    auto extension = std::filesystem::path(request_.input).extension().string();
    return scratch() / ("source-copy." + (extension.empty() ? "" : extension.substr(1)));
}

WorkerResult Compressor::run() {
    WorkerResult result;
    try {
        result = make();
    } catch (...) {
        rethrowWithDiskTrouble(std::current_exception());
    }
    if (result.outcome == Outcome::unchanged && runState_->diskFilled) {
        throw VeltrinError(Refusals::diskFull);
    }
    return result;
}

void Compressor::rethrowWithDiskTrouble(std::exception_ptr error) const {
    if (runState_->diskFilled || DiskSpace::isOutOfSpace(error)) {
        throw VeltrinError(Refusals::diskFull);
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        if (ErrorFallback::isHuman(failure.what()))
            throw;
    }
    if (DiskSpace::isNearlyFull(scratch(), realFileSystem()))
        throw VeltrinError(Refusals::diskFull);
    std::rethrow_exception(error);
}

WorkerResult Compressor::make() {
    const std::filesystem::path source(request_.input);
    const auto name = source.filename().string();
    const auto before = factsOfOriginal(source);
    if (auto refusal = Refusals::unacceptableFile(
            before.isRegularFile, before.isDirectory, before.isSymbolicLink, false,
            before.isRegularFile ? std::optional(before.bytes) : std::nullopt, name)) {
        throw VeltrinError(*refusal);
    }
    if (VideoShare::isVideoName(name))
        return flows_.video(*this, source, before);

    makeWorkingCopy(source, before, input());
    secureWorkingCopy(input());
    if (!SourceFacts::of(source).sameContentAs(before)) {
        throw VeltrinError(Refusals::sourceChanged);
    }
    const auto workingBytes = fileSize(input());
    if (workingBytes < 1)
        throw VeltrinError(Refusals::emptyFile);
    if (workingBytes > largestWorkingCopyBytes)
        throw VeltrinError(Refusals::overSizeLimit);

    // The content decides, whatever the name says.
    if (leadingBytes(input(), 5) == "%PDF-") {
        if (request_.target)
            throw VeltrinError(ConversionPlan::pdfHasNoImageTarget);
        return finish(flows_.pdf(*this), workingBytes, false);
    }
    if (request_.target) {
        return finish(flows_.convert(*this, *request_.target), workingBytes,
                      *request_.target == ImageFormat::jpeg);
    }
    return finish(flows_.image(*this), workingBytes, false);
}

WorkerResult Compressor::finish(const FlowProduct& product, std::int64_t workingBytes,
                                bool conversionToJPEG) const {
    const auto producedBytes = fileSize(product.file);
    if (producedBytes < 1)
        throw VeltrinError("Encoder produced an empty file.");
    const bool isWorkingCopy = product.file == input();
    // A JPEG conversion is what the user asked for, so it is published even when larger; a
    // conversion never publishes the source's own format.
    const bool published = (conversionToJPEG && !isWorkingCopy) ||
                           ((!isWorkingCopy || !request_.target) &&
                            ReadySaving::isWorthPublishing(workingBytes, producedBytes, true));
    const auto grayscale = product.grayscale ? std::optional(true) : std::nullopt;
    if (!published) {
        auto message = product.disclosure.value_or(
            runState_->searchStopped ? std::string(SearchBudget::ranOutOfTime) : keptMessage);
        return WorkerResult(Outcome::unchanged, message, workingBytes, workingBytes, std::nullopt,
                            std::nullopt, std::nullopt, grayscale);
    }
    const auto made = isWorkingCopy ? publishedWorkingCopy(product, scratch()) : product;
    const auto artifact = made.file.filename().string();
    if (std::getenv("VELTRIN_KEEP_SCRATCH") == nullptr) {
        ScratchFolders::removeIntermediates(scratch(), artifact);
    }
    return WorkerResult(Outcome::ready, made.disclosure.value_or(Level::publishedMessage),
                        workingBytes, producedBytes, artifact, made.pngRoute,
                        made.sharingCopy ? std::optional(true) : std::nullopt, grayscale);
}

void Compressor::reportProgress(double fraction) const {
    ProgressFile::write(scratch(), fraction);
}

void Compressor::requireIntactJPEG() const {
    const auto budgetEnd = started_ + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(timeBudget()));
    const auto deadline = std::min(Clock::now() + intactJPEGCheckTime, budgetEnd);
    // A decoder that died by a signal did not prove the JPEG intact.
    int status = tools_.tool("djpeg", {"-outfile", "/dev/null", input().string()}, std::nullopt,
                             false, deadline);
    if (status >= 1 || status == ToolRunner::endedBySignal) {
        throw VeltrinError(Refusals::damaged("JPEG"));
    }
}

void Compressor::refuseUnreadableDimensions() const {
    const auto head = leadingBytes(input(), 24);
    if (head.size() == 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        const auto width = bigEndian32(head, 16);
        const auto height = bigEndian32(head, 20);
        if (std::max(width, height) > pngSideLimit) {
            throw VeltrinError(Refusals::beyondMacOSSide(width, height, pngSideLimit));
        }
    }
    throw VeltrinError(Refusals::unknownDimensions);
}

}  // namespace veltrin
