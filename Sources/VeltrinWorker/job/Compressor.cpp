#include "VeltrinWorker/job/Compressor.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string>

#include "VeltrinCore/base/ConcurrentPerform.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/domain/DiskSpace.h"
#include "VeltrinCore/protocol/ScratchLayout.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"
#include "VeltrinPlatform/files/ScratchFolders.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/image/ImageFlow.h"
#include "VeltrinWorker/image/ImagePreview.h"
#include "VeltrinWorker/job/WorkingCopy.h"

namespace veltrin {

namespace {

constexpr std::int64_t largestWorkingCopyBytes = 209'715'200;

// An original whose attributes cannot be read, missing or behind a folder we may not enter, is
// one the user has to make readable.
SourceFacts factsOfOriginal(const std::filesystem::path& source) {
    try {
        return SourceFacts::of(source);
    } catch (const SystemError&) {
        throw VeltrinError(FailureKind::refusal, Refusals::unreadableSource);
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

// PDF readers find a PDF's header anywhere in its first 1,024 bytes, past junk a program wrote
// before it.
constexpr std::size_t pdfHeaderReach = 1024;

// Whether a file whose first bytes (up to pdfHeaderReach) are `head` is a PDF, whatever its
// name says. An image is never taken for a PDF by the bytes of its metadata.
bool holdsPDF(const std::string& head) {
    if (head.starts_with("%PDF-"))
        return true;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    return !ImageType::identify(bytes) && !ImageType::isOtherImageFormat(bytes) &&
           head.find("%PDF-") != std::string::npos;
}

// Whether the failure is one written for the user, which passes on unchanged.
bool isRefusal(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const VeltrinError& failure) {
        return !isInternal(failure.kind());
    } catch (...) {
        return false;
    }
}

}  // namespace

Compressor::Compressor(WorkerRequest request, CompressorFlows flows,
                       std::filesystem::path helpersFolder)
    : JobContext(std::move(request), WorkerSettings::fromEnvironment(), std::move(helpersFolder)),
      flows_(std::move(flows)) {
    limitConcurrentPerform(static_cast<std::size_t>(cores()));
}

WorkerResult Compressor::run() {
    WorkerResult result;
    try {
        result = make();
    } catch (const DecodeDeadline::Stopped&) {
        result = stoppedByTheDeadline();
    } catch (...) {
        rethrowWithDiskTrouble(std::current_exception());
    }
    if (result.outcome == Outcome::unchanged && runState().diskFilled) {
        throw VeltrinError(FailureKind::refusal, Refusals::diskFull);
    }
    if (!result.sourceDigest)
        result.sourceDigest = sourceDigest_;
    return result;
}

void Compressor::rethrowWithDiskTrouble(std::exception_ptr error) const {
    if (runState().diskFilled || DiskSpace::isOutOfSpace(error)) {
        throw VeltrinError(FailureKind::refusal, Refusals::diskFull);
    }
    if (isRefusal(error))
        std::rethrow_exception(error);
    if (DiskSpace::isNearlyFull(scratch(), realFileSystem()))
        throw VeltrinError(FailureKind::refusal, Refusals::diskFull);
    std::rethrow_exception(error);
}

WorkerResult Compressor::make() {
    const std::filesystem::path source(request().input);
    const auto name = source.filename().string();
    const auto before = factsOfOriginal(source);
    originalBytes_ = before.identity.bytes;
    if (auto refusal = Refusals::unacceptableFile(
            before.isRegularFile, before.isDirectory, before.isSymbolicLink, false,
            before.isRegularFile ? std::optional(before.identity.bytes) : std::nullopt, name)) {
        throw VeltrinError(FailureKind::refusal, *refusal);
    }
    if (VideoShare::isVideoName(name))
        return flows_.video(*this, source, before);

    sourceDigest_ = makeWorkingCopy(source, before, input());
    secureWorkingCopy(input());
    const auto workingBytes = fileSize(input());
    if (workingBytes < 1)
        throw VeltrinError(FailureKind::refusal, Refusals::emptyFile);
    if (workingBytes > largestWorkingCopyBytes)
        throw VeltrinError(FailureKind::refusal, Refusals::overSizeLimit);

    // The content decides the road, never the name: a picture named as a PDF is an image.
    if (holdsPDF(inputHead(pdfHeaderReach))) {
        if (request().target)
            throw VeltrinError(FailureKind::refusal, ConversionPlan::pdfHasNoImageTarget);
        return finish(flows_.pdf(*this), workingBytes, false);
    }
    // Every picture an image job decodes, its previews' among them, stops at the end of its
    // time budget: a picture too large for the time left ends the job by its budget, while a
    // preview it stops is only left out.
    const DecodeDeadline stop(clock(), budgetEnd());
    const bool mayGrow = request().target && ConversionPlan::mayGrow(*request().target);
    return finish(imageProduct(), workingBytes, mayGrow);
}

FlowProduct Compressor::imageProduct() {
    try {
        if (request().target)
            return flows_.convert(*this, *request().target);
        return flows_.image(*this);
    } catch (const DecodeDeadline::Stopped&) {
        return keptForTime(*this);
    }
}

// Only a stop outside every image flow gets here: the original is kept with the time sentence,
// without a look at the scratch folder, whose working copy may already be the result.
WorkerResult Compressor::stoppedByTheDeadline() const {
    return kept(runState().stoppedByTime(), originalBytes_, std::nullopt);
}

WorkerResult Compressor::kept(const std::string& message, std::int64_t bytes,
                              std::optional<bool> grayscale) const {
    WorkerResult result(Outcome::unchanged, message, bytes, bytes, std::nullopt, std::nullopt,
                        std::nullopt, grayscale);
    result.timeRanOut = runState().saidStoppedByTime(message);
    return result;
}

WorkerResult Compressor::finish(const FlowProduct& product, std::int64_t workingBytes,
                                bool mayGrow) const {
    const auto producedBytes = fileSize(product.file);
    if (producedBytes < 1)
        throw VeltrinError(FailureKind::internal, "Encoder produced an empty file.");
    const bool isWorkingCopy = product.file == input();
    // A conversion that may grow is what the user asked for, so it is published even when
    // larger; a conversion never publishes the source's own format.
    const bool published = (mayGrow && !isWorkingCopy) ||
                           ((!isWorkingCopy || !request().target) &&
                            ReadySaving::isWorthPublishing(workingBytes, producedBytes, true));
    const auto grayscale = product.grayscale ? std::optional(true) : std::nullopt;
    if (!published) {
        const auto& disclosure = isWorkingCopy ? product.disclosure : product.keptDisclosure;
        if (disclosure)
            return kept(*disclosure, workingBytes, grayscale);
        return kept(
            runState().searchStopped ? runState().stoppedByTime() : std::string(Level::keptMessage),
            workingBytes, grayscale);
    }
    const auto made = isWorkingCopy ? publishedWorkingCopy(product, scratch()) : product;
    const auto artifact = made.file.filename().string();
    if (!settings().keepScratch) {
        ScratchFolders::removeIntermediates(scratch(), artifact);
    }
    return WorkerResult(Outcome::ready, made.disclosure.value_or(Level::publishedMessage),
                        workingBytes, producedBytes, artifact, made.pngRoute,
                        made.sharingCopy ? std::optional(true) : std::nullopt, grayscale);
}

}  // namespace veltrin
