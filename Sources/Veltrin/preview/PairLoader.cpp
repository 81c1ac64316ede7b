#include "Veltrin/preview/PairLoader.h"

#include <system_error>

#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/preview/PreviewImage.h"
#include "VeltrinCore/preview/PreviewComparison.h"
#include "VeltrinCore/protocol/ScratchLayout.h"

namespace veltrin {

namespace {

// Thumbnails decode at most this many pixels on the long edge.
constexpr int thumbnailEdge = 2600;

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

// The copy's file, only under a plain result name and only as a regular file of its own.
std::optional<std::filesystem::path> copyFile(const Candidate& candidate) {
    const auto& artifact = candidate.result.artifact;
    if (!artifact || !ScratchLayout::isResultName(*artifact) ||
        !isRegularFile(candidate.artifact()))
        return std::nullopt;
    return candidate.artifact();
}

// What was compressed: the worker's working copy while it is a regular file of its own, else
// the job's original.
std::filesystem::path originalFile(const PairRequest& request) {
    const auto& candidate = request.candidate;
    return candidate.original(request.source, isRegularFile(candidate.workingCopy(request.source)));
}

ComparisonPair pairOf(QImage original, QImage compressed, LoupeSource originalSource,
                      LoupeSource compressedSource) {
    return {QUuid::createUuid(), std::move(original), std::move(compressed),
            std::move(originalSource), std::move(compressedSource)};
}

std::optional<ComparisonPair> imagePair(const std::filesystem::path& original,
                                        const std::filesystem::path& copy) {
    auto originalPicture = PreviewImage::load(original, thumbnailEdge);
    auto copyPicture = originalPicture ? PreviewImage::load(copy, thumbnailEdge) : std::nullopt;
    auto originalSource = copyPicture ? LoupeSource::file(original) : std::nullopt;
    auto copySource = originalSource ? LoupeSource::file(copy) : std::nullopt;
    if (!copySource)
        return std::nullopt;
    return pairOf(std::move(*originalPicture), std::move(*copyPicture), std::move(*originalSource),
                  std::move(*copySource));
}

std::optional<ComparisonPair> firstPagePair(const Candidate& candidate) {
    const auto rendered = candidate.renderedPair();
    auto before = PreviewImage::load(rendered.original, thumbnailEdge);
    auto after = before ? PreviewImage::load(rendered.candidate, thumbnailEdge) : std::nullopt;
    if (!after)
        return std::nullopt;
    auto originalSource = LoupeSource::rendered(*before);
    auto copySource = LoupeSource::rendered(*after);
    return pairOf(std::move(*before), std::move(*after), std::move(originalSource),
                  std::move(copySource));
}

Size renderFit(Size fit) {
    const double edge = PreviewComparison::pdfPageLongEdge;
    return fit.width > 0 && fit.height > 0 ? fit : Size{edge, edge};
}

}  // namespace

PairLoader::PairLoader(QObject* parent) : QObject(parent) {}

PairLoader::~PairLoader() {
    if (cancellation_)
        cancellation_->store(true);
}

std::optional<PairLoader::Documents> PairLoader::pdfDocuments(const PairRequest& request) {
    const auto copy = copyFile(request.candidate);
    if (!copy)
        return std::nullopt;
    return std::pair(originalFile(request), *copy);
}

void PairLoader::load(std::optional<PairRequest> request) {
    if (cancellation_)
        cancellation_->store(true);
    cancellation_ = newCancellation();
    const int generation = ++generation_;
    if (!request) {
        pair_.reset();
        loading_ = false;
        unavailable_.reset();
        emit changed();
        return;
    }
    loading_ = true;
    emit changed();
    start(*request, generation);
}

// Which files to show is asked off the main thread too: the scratch folder may lie on a disk
// that stops answering.
void PairLoader::start(const PairRequest& request, int generation) {
    if (!request.candidate.isPDF()) {
        BackgroundWork::disk().run(
            this,
            [request] {
                const auto copy = copyFile(request.candidate);
                return copy ? imagePair(originalFile(request), *copy) : std::nullopt;
            },
            [this, generation](std::optional<ComparisonPair> pair) {
                finish(std::move(pair), generation);
            });
        return;
    }
    using Counted = std::optional<std::pair<Documents, int>>;
    PreviewRenderer::shared().run<Counted>(
        this,
        [request]() -> Counted {
            const auto documents = pdfDocuments(request);
            if (!documents)
                return std::nullopt;
            return std::pair(*documents,
                             PreviewRenderer::pageCount({documents->first, documents->second}));
        },
        [this, request, generation](Counted counted) {
            if (!counted)
                return finish(std::nullopt, generation);
            startPages(request, counted->first, counted->second, generation);
        });
}

void PairLoader::startPages(const PairRequest& request, const Documents& documents, int count,
                            int generation) {
    if (generation != generation_)
        return finish(std::nullopt, generation);
    if (count > 0)
        emit pagesCounted(count);
    const int page = count > 0 ? std::min(request.page, count - 1) : request.page;
    if (page == 0) {
        BackgroundWork::disk().run(
            this, [candidate = request.candidate] { return firstPagePair(candidate); },
            [this, generation](std::optional<ComparisonPair> pair) {
                finish(std::move(pair), generation);
            });
        return;
    }
    PreviewRenderer::shared().run<std::optional<PreviewRenderer::Pages>>(
        this,
        [documents, page, fit = renderFit(request.fit), cancellation = cancellation_] {
            return PreviewRenderer::pages(page, documents.first, documents.second, fit,
                                          cancellation);
        },
        [this, generation](std::optional<PreviewRenderer::Pages> pages) {
            if (!pages)
                return finish(std::nullopt, generation);
            finish(pairOf(std::move(pages->original), std::move(pages->compressed),
                          std::move(pages->originalSource), std::move(pages->compressedSource)),
                   generation);
        });
}

// Only the newest load stores its pair and ends the loading state.
void PairLoader::finish(std::optional<ComparisonPair> pair, int generation) {
    if (generation != generation_)
        return;
    loading_ = false;
    if (pair) {
        pair_ = std::move(pair);
        unavailable_.reset();
    } else {
        pair_.reset();
        unavailable_ = QString(unavailableSentence);
    }
    emit changed();
}

}  // namespace veltrin
