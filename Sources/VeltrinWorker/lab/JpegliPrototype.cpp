#include "VeltrinWorker/lab/JpegliPrototype.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/image/ColourConversion.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinMedia/image/ImageIOError.h"
#include "VeltrinMedia/image/ImageType.h"
#include "VeltrinPlatform/ArgumentVector.h"
#include "VeltrinPlatform/FileDescriptor.h"
#include "VeltrinPlatform/SystemMeasures.h"
#include "VeltrinWorker/image/SourcePreparation.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/tools/PPMFile.h"

extern char** environ;

namespace veltrin {

namespace {

const char* const notStaged = "Could not stage pixels for the encoder.";

bool isExecutableFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
}

std::int64_t sizeOrZero(const std::filesystem::path& file) {
    try {
        return fileSize(file);
    } catch (const std::exception&) {
        return 0;
    }
}

// The first image in sRGB, as the encoder expects its pixels.
PixelBuffer sRGBPixels(const ImageSource& jpeg) {
    DecodedImage image;
    try {
        image = DecodedImage::firstOf(jpeg);
    } catch (const VeltrinError&) {
        throw VeltrinError(ImageIOError::undecodable);
    }
    auto space = image.colourSpace();
    // The decoder already turned CMYK into RGB, so a CMYK profile no longer describes them.
    if (!space || image.properties.model == ColourModel::cmyk)
        return std::move(image.pixels);
    try {
        return ColourConversion::toSRGB(image.pixels, *space, 1);
    } catch (const VeltrinError&) {
        throw VeltrinError(notStaged);
    }
}

}  // namespace

WorkerResult encodeJpegliPrototype(const Compressor& job, const std::filesystem::path& encoder) {
    if (!isExecutableFile(encoder))
        throw VeltrinError("Required codec cjpegli is unavailable.");
    const auto originalBytes = fileSize(job.request().input);
    std::filesystem::copy_file(job.request().input, job.input());
    auto jpeg = SourcePreparation::source(job.input());
    if (jpeg.typeIdentifier() != ImageType::jpeg)
        throw VeltrinError("jpegli prototype accepts a one-frame JPEG.");
    const auto staged = job.scratch() / "jpegli-source.ppm";
    const auto result = job.scratch() / "result.jpg";
    {
        auto pixels = sRGBPixels(jpeg);
        PPMFile::write(pixels.bytes, pixels.width, pixels.height, staged);
    }
    int status =
        spawn(encoder, {staged.string(), result.string(), "--chroma_subsampling=444", "-q", "90"},
              job.scratch() / "jpegli.log");
    std::error_code ignored;
    std::filesystem::remove(staged, ignored);
    if (status != 0 || sizeOrZero(result) < 1)
        throw VeltrinError("JPEG encoding failed.");
    return WorkerResult(Outcome::ready, "jpegli prototype 4:4:4", originalBytes, fileSize(result),
                        "result.jpg");
}

int spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::filesystem::path& logs) {
    FileDescriptor log(
        ::open(logs.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!log.isOpen())
        throw SystemError(errno, "Could not create", logs);
    const ArgumentVector argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log.get(), STDERR_FILENO);
    pid_t child = 0;
    int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        throw VeltrinError("Could not start cjpegli.");
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw VeltrinError("Codec exited unexpectedly.");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
}

}  // namespace veltrin
