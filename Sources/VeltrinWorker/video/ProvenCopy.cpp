/*
 * Muxes a copy, has it checked and, while the check refuses its sound, muxes it again another way.
 * make() lends its arguments to a short-lived Attempts, whose run() picks each next step from the
 * state attempt() leaves in made_ and way_. Every attempt writes the same destination, so the file
 * left there and the Made returned are both the last attempt's.
 */
#include "VeltrinWorker/video/ProvenCopy.h"

#include <string>
#include <system_error>

#include "VeltrinCore/sound/AudioChoice.h"
#include "VeltrinWorker/video/VideoMux.h"

namespace veltrin::ProvenCopy {

namespace {

using SoundWay = VideoMux::SoundWay;

// One copy's attempts, in the order the header gives.
class Attempts {
  public:
    Attempts(const EncodeContext& context, const std::filesystem::path& video,
             const VideoSource& source, const VideoRules& rules, const VideoPlan& plan,
             double videoStart, const std::filesystem::path& destination)
        : context_(context),
          video_(video),
          source_(source),
          rules_(rules),
          plan_(plan),
          videoStart_(videoStart),
          destination_(destination),
          fallback_(AudioChoice::fallback(source.probe, rules.audio, 0)) {}

    // Each test looks at the latest attempt, so the steps chain: copied, encoded, encodedHigher,
    // or encoded, kept, encodedHigher. A verdict other than soundOutOfStep matches no test, so a
    // copy that passes, or fails for another reason, ends the attempts at once.
    Made run() {
        attempt(SoundWay::copiedWherePossible);
        if (refused(MovieMux::Sound::copied)) {
            copiedTried_ = true;
            then(SoundWay::encoded);
        }
        // Without higher(), sound that was already refused at the higher rate would be encoded the
        // same way again. Packets refused once are not kept a second time: copiedTried_ sends that
        // case straight to encodedHigher.
        if (refused(MovieMux::Sound::encoded) && !higher())
            then(fallback_.copy && !copiedTried_ ? SoundWay::keptWherePossible
                                                 : SoundWay::encodedHigher);
        if (refused(MovieMux::Sound::copied))
            then(SoundWay::encodedHigher);
        log("");
        return made_;
    }

  private:
    // Whether the last attempt carried its sound as `sound` and the check refused that sound.
    bool refused(MovieMux::Sound sound) const {
        return made_.verdict.outcome == CopyCheck::Verdict::Outcome::soundOutOfStep &&
               made_.carried.sound == sound;
    }

    // Whether the last attempt encoded its sound at the higher rate.
    bool higher() const {
        // keptWherePossible counts too: where the packets cannot be kept, that way ends in encoded
        // sound, which is then at the fallback's rate.
        return made_.carried.sound == MovieMux::Sound::encoded &&
               (way_ == SoundWay::keptWherePossible || way_ == SoundWay::encodedHigher);
    }

    void then(SoundWay sound) {
        const std::string rate =
            " at " + std::to_string(fallback_.bitsPerSecond / 1000) + " kbit/s";
        // The line must be written before attempt(), which overwrites the made_ and way_ it
        // reports. The rate is named only for the higher way: 192000 bits per second reads as 192
        // kbit/s.
        log(sound == SoundWay::encoded         ? "; its sound is encoded anew"
            : sound == SoundWay::encodedHigher ? "; its sound is encoded anew" + rate
                                               : "; its source's sound is kept as it is");
        attempt(sound);
    }

    // A mux whose sound side fails is made again without sound.
    void attempt(SoundWay sound) {
        // Set before the mux, since higher() reads it together with what the mux reports.
        way_ = sound;
        try {
            made_.carried = once(sound);
        } catch (const VideoMux::SoundFailed&) {
            // Only a SoundFailed is caught, and only from the first try; any other exception, or
            // one from the silent mux, leaves make() and ends the attempts.
            made_.soundDropped = true;
            made_.carried = once(SoundWay::leftOut);
        }
        // Comes after the mux, as the check needs the gain with which this very attempt carried
        // the sound.
        made_.verdict =
            CopyCheck::check(destination_, plan_, source_, videoStart_, made_.carried.gain);
    }

    MovieMux::Carried once(SoundWay sound) {
        std::error_code ignored;
        // Clears the copy of the attempt before. On the first attempt there may be none, which
        // remove does not count as an error.
        std::filesystem::remove(destination_, ignored);
        return VideoMux::once(context_, video_, source_, rules_, plan_.fpsNumerator,
                              plan_.fpsDenominator, videoStart_, destination_, sound);
    }

    void log(const std::string& then) const {
        const auto sound = made_.carried.sound;
        const std::string carried =
            sound == MovieMux::Sound::copied ? " (copied)"
            : sound == MovieMux::Sound::encoded
                ? (higher() ? " (encoded at " + std::to_string(fallback_.bitsPerSecond / 1000) +
                                  " kbit/s)"
                            : " (encoded)")
                : "";
        context_.log << "copy check: " << made_.verdict.detail << carried << then << '\n'
                     << std::flush;
    }

    // References to the arguments of make(), valid because the object lives only within that call.
    const EncodeContext& context_;
    const std::filesystem::path& video_;
    const VideoSource& source_;
    const VideoRules& rules_;
    const VideoPlan& plan_;
    double videoStart_;
    const std::filesystem::path& destination_;
    AudioChoice fallback_;  // its copy ignoring the sample rate, which plays no part here
    SoundWay way_ = SoundWay::copiedWherePossible;
    bool copiedTried_ = false;
    Made made_;
};

}  // namespace

Made make(const EncodeContext& context, const std::filesystem::path& video,
          const VideoSource& source, const VideoRules& rules, const VideoPlan& plan,
          double videoStart, const std::filesystem::path& destination) {
    return Attempts(context, video, source, rules, plan, videoStart, destination).run();
}

}  // namespace veltrin::ProvenCopy
