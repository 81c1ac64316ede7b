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

// The same for sound encoded anew: "all-sound" moves it, and "encoded-sound" where it is encoded
// at the rules' rate, so that the copy falls back as it does where the encoder cannot make a
// sound at that rate so that it passes.
double encodedLate(const EncodeContext& context, SoundWay sound) {
    const bool atRulesRate = sound == SoundWay::copiedWherePossible || sound == SoundWay::encoded;
    const bool moved = context.testMuxFail == "all-sound" ||
                       (context.testMuxFail == "encoded-sound" && atRulesRate);
    return moved ? hookSoundLate : 0;
}

std::optional<AudioChoice> choiceFor(const VideoSource& source, const VideoRules& rules,
                                     SoundWay sound) {
    if (sound == SoundWay::leftOut || !source.audioStream)
        return std::nullopt;
    const auto rate = MovieMux::sampleRate(source);
    const bool fallback = sound == SoundWay::keptWherePossible || sound == SoundWay::encodedHigher;
    auto audio = fallback ? AudioChoice::fallback(source.probe, rules.audio, rate)
                          : AudioChoice::decide(source.probe, rules.audio, rate);
    audio.copy = audio.copy &&
                 (sound == SoundWay::copiedWherePossible || sound == SoundWay::keptWherePossible);
    return audio;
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
    const MovieMux mux{video,
                       fpsNumerator,
                       fpsDenominator,
                       source,
                       videoStart,
                       choiceFor(source, rules, sound),
                       testHook(context),
                       copiedLate(context),
                       encodedLate(context, sound)};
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
