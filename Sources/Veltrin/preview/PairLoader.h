#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

#include "Veltrin/preview/ComparisonPair.h"
#include "Veltrin/preview/PreviewRenderer.h"
#include "VeltrinCore/domain/Candidate.h"
#include "VeltrinCore/preview/Rect.h"

namespace veltrin {

// One still pair to load: the job's original, the copy to show and, for a PDF, the page.
struct PairRequest {
    std::filesystem::path source;
    Candidate candidate;
    int page = 0;
    // The comparison area in pixels, for rendering pages after the first; nothing or no area
    // renders at 2400 × 2400.
    Size fit;
};

// Loads the still pair the preview shows, off the main thread (which files to show included):
// thumbnails and file sources for an image; for a PDF the copy's page count, then the worker's
// "before.png"/"after.png" for the first page or both documents' page rendered to fit. The original
// side is the worker's working copy while the scratch folder keeps it, so it shows what was
// compressed even when the user has since edited the original; the job's original otherwise.
//
// The two sides load apart: the copy's (and the worker's renderings, all in the scratch folder) on
// the comparison's renderer, the original's on threads of their own, as it may lie on a disk or
// share that stops answering. The pair shows once the copy's side is there, without the
// original's when that has not come within a moment (`waitingForOriginal`); once it has waited
// SourceCheck::silenceBound, as long as a row waits before saying so, `originalSilent`; it fills in
// whenever the original answers. A newer load cancels the older, whose result is never stored and
// which never ends the newer one's loading state. A load that finds nothing to show (either side
// cannot be read or drawn) ends with the `unavailable` sentence rather than loading for ever. Main
// thread only.
class PairLoader : public QObject {
    Q_OBJECT

  public:
    // Said while a pair loads, which for a large HEIC or PDF page takes seconds.
    static constexpr const char* loadingSentence = "Loading the original and the copy\u2026";
    // Said on the original's side while only the copy's is there.
    static constexpr const char* originalLoadingSentence = "Loading the original\u2026";
    // Shown in place of a pair whose files cannot be read or drawn.
    static constexpr const char* unavailableSentence =
        "This copy can't be shown. Its file may have been moved or deleted.";

    explicit PairLoader(QObject* parent = nullptr);
    ~PairLoader() override;

    // Starts loading `request`; nothing clears the pair at once. The pair on show stays until
    // the new one replaces it.
    void load(std::optional<PairRequest> request);

    const std::optional<ComparisonPair>& pair() const { return pair_; }
    // Until the copy's side is there, or the load ended without a pair.
    bool loading() const { return loading_; }
    // The pair on show lacks the original's side, which is still loading.
    bool waitingForOriginal() const;
    // That has lasted SourceCheck::silenceBound.
    bool originalSilent() const { return waitingForOriginal() && silent_; }
    const std::optional<QString>& unavailable() const { return unavailable_; }

    // The file that shows the original: the worker's working copy while it still exists, else
    // the original. Asks the file system: never on the main thread.
    static std::filesystem::path originalFile(const PairRequest& request);

  signals:
    void changed();
    // The page count of a PDF pair: the copy's, which keeps every page of its original.
    void pagesCounted(int count);

  private:
    // Which side a piece of work loads.
    enum class Side { original, copy };
    void start(const PairRequest& request);
    // The copy's document `copy` has `count` pages.
    void startPDF(const PairRequest& request, const std::filesystem::path& copy, int count);
    void startSide(Side side, std::function<std::optional<PairSide>()> work);
    void arrived(Side side, std::optional<PairSide> loaded, int generation);
    void show(ComparisonPair pair);
    void fail();

    std::optional<ComparisonPair> pair_;
    bool loading_ = false;
    std::optional<QString> unavailable_;
    // The load under way: its number, the sides it has and those it still waits for.
    int generation_ = 0;
    std::optional<PairSide> original_;
    std::optional<PairSide> copy_;
    bool originalPending_ = false;
    bool copyPending_ = false;
    bool mayShowAlone_ = false;
    bool silent_ = false;
    Cancellation cancellation_;
};

}  // namespace veltrin
