/*
 * Turns a request for a row picture into one run of the helper program, with the file's path and
 * the pixel size as its arguments, and decodes the PNG it writes before handing the image on.
 */
#include "Veltrin/window/ThumbnailService.h"

#include <string>

namespace veltrin {

ThumbnailService::ThumbnailService(std::filesystem::path helper, ProcessRunner& runner,
                                   const Clock& clock, QObject* parent)
    : QObject(parent),
      runs_(std::move(helper), running, std::chrono::milliseconds(deadlineMilliseconds), runner,
            clock) {}

std::filesystem::path ThumbnailService::helperBesideApplication() {
    return HelperRuns::besideApplication("VeltrinThumbnail");
}

void ThumbnailService::request(const std::filesystem::path& file, int pixels, QObject* receiver,
                               std::function<void(QImage)> done) {
    runs_.run({file.string(), std::to_string(pixels)}, receiver,
              [done = std::move(done)](std::optional<QByteArray> output) {
                  QImage image;
                  // Without output, or with bytes that are no PNG, the image stays null and is
                  // still handed to `done`.
                  if (output)
                      image.loadFromData(*output, "PNG");
                  done(image);
              });
}

}  // namespace veltrin
