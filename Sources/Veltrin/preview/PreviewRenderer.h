#pragma once

#include <QImage>
#include <QObject>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/preview/ComparisonPair.h"
#include "Veltrin/preview/LoupeSource.h"
#include "VeltrinCore/preview/Rect.h"

namespace veltrin {

// Set by the owner of a request when a newer one replaces it; read by the renderer before each
// of a request's two renders or crops, so a superseded request stops after the one in progress.
using Cancellation = std::shared_ptr<std::atomic<bool>>;
inline Cancellation newCancellation() {
    return std::make_shared<std::atomic<bool>>(false);
}

// The one renderer of the comparison's PDF page counts, page renders and 100 % crops: its work
// runs off the main thread, one request at a time, in the order asked. Its answers come back on
// the main thread to a context object, and never once that object is gone.
class PreviewRenderer {
  public:
    // Created on first use; lives for the rest of the run.
    static PreviewRenderer& shared();

    // Runs `work` on the renderer after every request before it, then `done` with its result on
    // the main thread, unless `context` has been destroyed by then. Main thread only.
    template <typename Result>
    void run(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
        lane_.run(context, std::move(work), std::move(done));
    }

    struct Crops {
        QImage original;  // null for a pair without the original's side
        QImage compressed;
    };

    // The operations, for `work`: each gives nothing instead of failing.
    // The smallest page count among the documents; 0 when one cannot be opened or for none.
    static int pageCount(const std::vector<std::filesystem::path>& documents);
    // Page `index` of `document` fitted into `fit` pixels, with the source of its 100 % pixels
    // (the page at 2400 pixels on its long edge).
    static std::optional<PairSide> page(int index, const std::filesystem::path& document, Size fit,
                                        const Cancellation& cancellation);
    // The 100 % crops of `rect`, given in pixels of `pixelSize`, from both sources (only the
    // copy's without an original's); each side's rectangle is mapped onto its own source's size,
    // so a copy of another pixel size is cut at the same place of the picture.
    static std::optional<Crops> crops(const Rect& rect, Size pixelSize,
                                      const std::optional<LoupeSource>& original,
                                      const LoupeSource& compressed,
                                      const Cancellation& cancellation);

  private:
    PreviewRenderer();
    BackgroundWork lane_{1};
};

}  // namespace veltrin
