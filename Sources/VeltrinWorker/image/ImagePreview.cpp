#include "VeltrinWorker/image/ImagePreview.h"

#include <exception>

#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {

// A missing preview never fails the job; the writer leaves nothing partial behind, and a stop by
// the deadline comes before anything is written.
void thumbnail(const ImageSource& source, const std::filesystem::path& to, int longEdge) {
    try {
        PNGWriter::write(source.thumbnail(longEdge), to, source.properties().iccProfile);
    } catch (const std::exception&) {
    } catch (const DecodeDeadline::Stopped&) {
    }
}

void thumbnail(const std::filesystem::path& image, const std::filesystem::path& to) {
    try {
        thumbnail(ImageSource::open(image), to);
    } catch (const std::exception&) {
        // As above: no preview, and no failure.
    }
}

}  // namespace veltrin
