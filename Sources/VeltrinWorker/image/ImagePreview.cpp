#include "VeltrinWorker/image/ImagePreview.h"

#include <exception>

#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {

void thumbnail(const ImageSource& source, const std::filesystem::path& to, int longEdge) {
    try {
        PNGWriter::write(source.thumbnail(longEdge), to, source.properties().iccProfile);
    } catch (const std::exception&) {
        // A missing preview never fails the job; the writer leaves nothing partial behind.
    }
}

}  // namespace veltrin
