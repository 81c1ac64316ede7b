#pragma once

#include <QImage>
#include <QObject>
#include <filesystem>
#include <functional>

#include "Veltrin/base/HelperRuns.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

// Row pictures made by the thumbnail helper beside the worker, a child process under the
// helpers' ceilings, so a hostile file never decodes in the window's process. At most two
// helpers run at once; the others wait in order. A helper that fails, writes no image or
// outlives its deadline gives a null image. Main thread only.
class ThumbnailService : public QObject {
  public:
    static constexpr int running = 2;
    static constexpr int deadlineMilliseconds = 20'000;

    // `helper` is the VeltrinThumbnail program; a missing one makes every image null. The helper
    // runs through `runner`, its deadline on `clock`; both must outlive the service.
    explicit ThumbnailService(std::filesystem::path helper,
                              ProcessRunner& runner = PosixProcessRunner::shared(),
                              const Clock& clock = systemClock(), QObject* parent = nullptr);

    // <root>/Helpers/VeltrinThumbnail beside the running application.
    static std::filesystem::path helperBesideApplication();

    // Asks for `file`'s picture with its long edge at most `pixels`; `done` runs on the main
    // thread with the image, in sRGB as the helper draws it, unless `receiver` is gone by then.
    void request(const std::filesystem::path& file, int pixels, QObject* receiver,
                 std::function<void(QImage)> done);

  private:
    HelperRuns runs_;
};

}  // namespace veltrin
