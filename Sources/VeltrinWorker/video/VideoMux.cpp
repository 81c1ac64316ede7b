#include "VeltrinWorker/video/VideoMux.h"

#include <system_error>

#include "VeltrinCore/sound/AudioChoice.h"
#include "VeltrinMedia/video/MovieMux.h"
#include "VeltrinWorker/video/EncodeFailure.h"

namespace veltrin::VideoMux {

namespace {

constexpr int failedVideoLine = 142;
constexpr std::int64_t hookFailsAt = 5;
constexpr double hookSoundLate = 0.1;  // seconds

std::function<bool(std::int64_t)> testHook(const EncodeContext& context) {
    if (context.testMuxFail != "1" && context.testMuxFail != "disk")
        return nullptr;
    return [](std::int64_t pictures) { return pictures == hookFailsAt; };
}

// Seconds by which the hook writes copied sound late: "sound" and "all-sound" move it.
double copiedLate(const EncodeContext& context) {
    const bool moved = context.testMuxFail == "sound" || context.testMuxFail == "all-sound";
    return moved ? hookSoundLate : 0;
}

// The same for sound encoded anew: only "all-sound" moves it.
double encodedLate(const EncodeContext& context) {
    return context.testMuxFail == "all-sound" ? hookSoundLate : 0;
}

void logFailure(const EncodeContext& context, const MuxFailure& failure) {
    const bool sound = failure.side == MuxFailure::Side::audio;
    context.log << "mux failed (" << (sound ? "audio" : "video") << "): writer " << failure.writer
                << ", video reader " << failure.videoReader << ", audio reader "
                << failure.audioReader << '\n'
                << std::flush;
}

std::exception_ptr writerError(const MuxFailure& failure) {
    if (failure.writerErrno == 0)
        return nullptr;
    return std::make_exception_ptr(
        std::system_error(failure.writerErrno, std::generic_category(), failure.writer));
}

}  // namespace

MovieMux::Carried once(const EncodeContext& context, const std::filesystem::path& video,
                       const VideoSource& source, const VideoRules& rules,
                       std::int64_t fpsNumerator, std::int64_t fpsDenominator, double videoStart,
                       const std::filesystem::path& destination, SoundWay sound) {
    std::optional<AudioChoice> audio;
    if (sound != SoundWay::leftOut && source.audioStream) {
        audio = AudioChoice::decide(source.probe, rules.audio, MovieMux::sampleRate(source));
        audio->copy = audio->copy && sound == SoundWay::copiedWherePossible;
    }
    const MovieMux mux{video,
                       fpsNumerator,
                       fpsDenominator,
                       source,
                       videoStart,
                       audio,
                       testHook(context),
                       copiedLate(context),
                       encodedLate(context)};
    try {
        return mux.write(destination);
    } catch (const MuxFailure& failure) {
        logFailure(context, failure);
        if (failure.side == MuxFailure::Side::audio)
            throw SoundFailed{};
        EncodeFailure::fail(context, writerError(failure), failedVideoLine);
    }
}

}  // namespace veltrin::VideoMux
