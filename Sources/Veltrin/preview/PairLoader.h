#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <utility>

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
// thumbnails and file sources for an image; for a PDF the page count, then the worker's
// "before.png"/"after.png" for the first page or both documents' page rendered to fit. The original
// side is the worker's working copy while the scratch folder keeps it, so it shows what was
// compressed even when the user has since edited the original; the job's original otherwise. A
// newer load cancels the older, whose result is never stored and which never ends the newer one's
// loading state. A load that finds nothing to show ends with the `unavailable` sentence rather than
// loading for ever. Main thread only.
class PairLoader : public QObject {
    Q_OBJECT

  public:
    // Said while a pair loads, which for a large HEIC or PDF page takes seconds.
    static constexpr const char* loadingSentence = "Loading the original and the copy\u2026";
    // Shown in place of a pair whose files cannot be read or drawn.
    static constexpr const char* unavailableSentence =
        "This copy can't be shown. Its file may have been moved or deleted.";

    explicit PairLoader(QObject* parent = nullptr);
    ~PairLoader() override;

    // Starts loading `request`; nothing clears the pair at once. The pair on show stays until
    // the new one replaces it.
    void load(std::optional<PairRequest> request);

    const std::optional<ComparisonPair>& pair() const { return pair_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& unavailable() const { return unavailable_; }

    // The documents a PDF pair compares: the worker's working copy of the original while it
    // still exists, else the original; and the copy, when its name is a plain result name. Asks
    // the file system: never on the main thread.
    using Documents = std::pair<std::filesystem::path, std::filesystem::path>;
    static std::optional<Documents> pdfDocuments(const PairRequest& request);

  signals:
    void changed();
    // The smaller page count of a PDF pair's two documents, when both could be read.
    void pagesCounted(int count);

  private:
    void start(const PairRequest& request, int generation);
    void startPages(const PairRequest& request, const Documents& documents, int count,
                    int generation);
    void finish(std::optional<ComparisonPair> pair, int generation);

    std::optional<ComparisonPair> pair_;
    bool loading_ = false;
    std::optional<QString> unavailable_;
    int generation_ = 0;
    Cancellation cancellation_;
};

}  // namespace veltrin
