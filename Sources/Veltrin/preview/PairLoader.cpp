#include "Veltrin/preview/PairLoader.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/preview/PreviewImage.h"
#include "VeltrinCore/domain/SourceCheck.h"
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

constexpr std::chrono::milliseconds aloneAfter{250};

bool cancelled(const Cancellation& cancellation) {
    return cancellation && cancellation->load();
}

std::optional<PairSide> sideOf(const std::filesystem::path& file) {
    auto picture = PreviewImage::load(file, thumbnailEdge);
    auto source = picture ? LoupeSource::file(file) : std::nullopt;
    if (!source)
        return std::nullopt;
    return PairSide{std::move(*picture), std::move(*source)};
}

ComparisonPair pairOf(const std::optional<PairSide>& original, const PairSide& copy) {
    return {QUuid::createUuid(), original ? original->picture : QImage(), copy.picture,
            original ? std::optional(original->source) : std::nullopt, copy.source};
}

// The worker's renderings of both documents' first page, in the scratch folder.
std::optional<ComparisonPair> firstPagePair(const Candidate& candidate) {
    const auto rendered = candidate.renderedPair();
    auto before = PreviewImage::load(rendered.original, thumbnailEdge);
    auto after = before ? PreviewImage::load(rendered.candidate, thumbnailEdge) : std::nullopt;
    if (!after)
        return std::nullopt;
    auto originalSource = LoupeSource::rendered(*before);
    auto copySource = LoupeSource::rendered(*after);
    return pairOf(PairSide{std::move(*before), std::move(originalSource)},
                  PairSide{std::move(*after), std::move(copySource)});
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

std::filesystem::path PairLoader::originalFile(const PairRequest& request) {
    const auto& candidate = request.candidate;
    return candidate.original(request.source, isRegularFile(candidate.workingCopy(request.source)));
}

bool PairLoader::waitingForOriginal() const {
    return pair_ && !pair_->originalSource && originalPending_;
}

void PairLoader::load(std::optional<PairRequest> request) {
    if (cancellation_)
        cancellation_->store(true);
    cancellation_ = newCancellation();
    const int generation = ++generation_;
    original_.reset();
    copy_.reset();
    originalPending_ = copyPending_ = mayShowAlone_ = silent_ = false;
    if (!request) {
        pair_.reset();
        loading_ = false;
        unavailable_.reset();
        emit changed();
        return;
    }
    loading_ = true;
    emit changed();
    QTimer::singleShot(aloneAfter, this, [this, generation] {
        if (generation != generation_)
            return;
        mayShowAlone_ = true;
        if (copy_ && !original_ && originalPending_)
            show(pairOf(std::nullopt, *copy_));
    });
    QTimer::singleShot(SourceCheck::silenceBound, this, [this, generation] {
        if (generation != generation_)
            return;
        silent_ = true;
        if (waitingForOriginal())
            emit changed();
    });
    start(*request);
}

// Which files to show is asked off the main thread too: the scratch folder may lie on a disk
// that stops answering.
void PairLoader::start(const PairRequest& request) {
    if (!request.candidate.isPDF()) {
        startSide(Side::copy, [candidate = request.candidate] {
            const auto copy = copyFile(candidate);
            return copy ? sideOf(*copy) : std::nullopt;
        });
        startSide(Side::original, [request, cancellation = cancellation_] {
            return cancelled(cancellation) ? std::nullopt : sideOf(originalFile(request));
        });
        return;
    }
    // A PDF copy keeps every page of its original: the copy's count is the pair's.
    using Counted = std::optional<std::pair<std::filesystem::path, int>>;
    PreviewRenderer::shared().run<Counted>(
        this,
        [candidate = request.candidate]() -> Counted {
            const auto copy = copyFile(candidate);
            if (!copy)
                return std::nullopt;
            return std::pair(*copy, PreviewRenderer::pageCount({*copy}));
        },
        [this, request, generation = generation_](Counted counted) {
            if (generation != generation_)
                return;
            if (!counted)
                return fail();
            startPDF(request, counted->first, counted->second);
        });
}

void PairLoader::startPDF(const PairRequest& request, const std::filesystem::path& copy,
                          int count) {
    if (count > 0)
        emit pagesCounted(count);
    const int page = count > 0 ? std::min(request.page, count - 1) : request.page;
    if (page == 0) {
        // The worker's renderings of both first pages lie in the scratch folder: the original's
        // side comes with the copy's.
        copyPending_ = true;
        PreviewRenderer::shared().run<std::optional<ComparisonPair>>(
            this, [candidate = request.candidate] { return firstPagePair(candidate); },
            [this, generation = generation_](std::optional<ComparisonPair> pair) {
                if (generation != generation_)
                    return;
                copyPending_ = false;
                pair ? show(std::move(*pair)) : fail();
            });
        return;
    }
    const auto fit = renderFit(request.fit);
    startSide(Side::copy, [copy, page, fit, cancellation = cancellation_] {
        return PreviewRenderer::page(page, copy, fit, cancellation);
    });
    startSide(Side::original, [request, page, fit, cancellation = cancellation_] {
        return cancelled(cancellation)
                   ? std::nullopt
                   : PreviewRenderer::page(page, originalFile(request), fit, cancellation);
    });
}

void PairLoader::startSide(Side side, std::function<std::optional<PairSide>()> work) {
    auto done = [this, side, generation = generation_](std::optional<PairSide> loaded) {
        arrived(side, std::move(loaded), generation);
    };
    if (side == Side::copy) {
        copyPending_ = true;
        PreviewRenderer::shared().run<std::optional<PairSide>>(this, std::move(work),
                                                               std::move(done));
    } else {
        originalPending_ = true;
        // The original may lie on a disk or share that stops answering: it is read on the disks'
        // lane, never the renderer's, so that nothing else waits behind a read stuck there.
        BackgroundWork::disk().run(this, std::move(work), std::move(done));
    }
}

// The pair shows once both sides are there, or the copy's alone once the original's has kept it
// waiting `aloneAfter`, and again whole once the original's comes.
void PairLoader::arrived(Side side, std::optional<PairSide> loaded, int generation) {
    if (generation != generation_)
        return;
    (side == Side::copy ? copyPending_ : originalPending_) = false;
    if (!loaded)
        return fail();
    (side == Side::copy ? copy_ : original_) = std::move(loaded);
    if (copy_ && (original_ || mayShowAlone_))
        show(pairOf(original_, *copy_));
}

void PairLoader::show(ComparisonPair pair) {
    pair_ = std::move(pair);
    loading_ = false;
    unavailable_.reset();
    emit changed();
}

// Only the newest load ends this way, and nothing it still loads is taken afterwards.
void PairLoader::fail() {
    cancellation_->store(true);
    ++generation_;
    originalPending_ = copyPending_ = false;
    loading_ = false;
    pair_.reset();
    unavailable_ = QString(unavailableSentence);
    emit changed();
}

}  // namespace veltrin
