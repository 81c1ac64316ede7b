#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>

namespace veltrin {

// Row pictures made by the thumbnail helper beside the worker, a child process under the
// worker's ceilings, so a hostile file never decodes in the window's process. At most two
// helpers run at once; the others wait in order. A helper that fails, writes no image or
// outlives its deadline gives a null image. Main thread only.
class ThumbnailService : public QObject {
  public:
    static constexpr int running = 2;
    static constexpr int deadlineMilliseconds = 20'000;

    // `helper` is the VeltrinThumbnail program; a missing one makes every image null.
    explicit ThumbnailService(std::filesystem::path helper, QObject* parent = nullptr);

    // <root>/Helpers/VeltrinThumbnail beside the running application.
    static std::filesystem::path helperBesideApplication();

    // Asks for `file`'s picture with its long edge at most `pixels`; `done` runs on the main
    // thread with the image, unless `receiver` is gone by then.
    void request(const QString& file, int pixels, QObject* receiver,
                 std::function<void(QImage)> done);

  private:
    struct Request {
        QString file;
        int pixels;
        QPointer<QObject> receiver;
        std::function<void(QImage)> done;
    };
    void startNext();
    void start(Request request);

    std::filesystem::path helper_;
    std::deque<Request> waiting_;
    int active_ = 0;
};

}  // namespace veltrin
