#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VeltrinMedia/sound/SoundComparison.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

constexpr double seconds = 6;
const std::vector<std::string> aac128{"-c:a", "aac", "-b:a", "128k"};

// Six seconds of picture with sound made from the lavfi sources `sounds` by the filter graph
// `graph`, whose output is [a], and encoded by `codec`.
std::filesystem::path mixed(const std::filesystem::path& path,
                            const std::vector<std::string>& sounds, const std::string& graph,
                            const std::vector<std::string>& codec = aac128) {
    auto inputs = testing::testPicture("160x90", 25, seconds);
    for (const auto& sound : sounds)
        inputs = testing::joined(inputs, {"-f", "lavfi", "-i", sound});
    return testing::makeClip(
        path, inputs,
        testing::joined(testing::joined(testing::untaggedH264(),
                                        {"-filter_complex", graph, "-map", "0:v", "-map", "[a]"}),
                        codec));
}

// Stereo sound made by `filter` from the lavfi source `sound`, as AAC at 128 kbit/s.
std::filesystem::path source(const std::filesystem::path& path, const std::string& sound,
                             const std::string& filter) {
    return mixed(path, {sound + ":sample_rate=48000:duration=6"},
                 "[1]" + filter + ",aformat=channel_layouts=stereo[a]");
}

// A copy of `original` with its picture as it is and its sound put through `filter` and
// encoded anew (AAC 128k unless said), as a faulty or faithful copier would make it.
std::filesystem::path copied(const std::filesystem::path& path,
                             const std::filesystem::path& original, const std::string& filter,
                             const std::vector<std::string>& codec = aac128) {
    return testing::makeClip(path, {"-i", original.string()},
                             testing::joined({"-map", "0:v", "-map", "0:a", "-c:v", "copy", "-af",
                                              filter, "-movflags", "+faststart"},
                                             codec));
}

// `finding` in step where `found` is empty, else out of step and its description saying `found`.
void expectFound(const SoundComparison::Finding& finding, const std::string& found) {
    EXPECT_EQ(finding.inStep, found.empty()) << finding.description();
    if (!found.empty()) {
        EXPECT_NE(finding.description().find(found), std::string::npos) << finding.description();
    }
}

// A copy made of the source named `source` by `filter`, and what comparing the two says.
struct CopyCase {
    const char* name;
    const char* source;
    std::string filter;
    std::string found;  // what the description says; empty: in step
};

// Makes each case's copy at `copy` and expects its comparison with its source to say `found`.
void expectEachFound(const std::filesystem::path& copy,
                     const std::map<std::string, std::filesystem::path>& sources,
                     std::span<const CopyCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = copied(copy, sources.at(c.source), c.filter);
        expectFound(SoundComparison::compare(made, sources.at(c.source), 1, 0), c.found);
    }
}

// A finding tells how far off the copy played against how far its rule lets it, in the figures
// it measured, not rounded to a whole dB: 1.23 dB against a limit of 1.1 is not "1 dB louder".
TEST(SoundComparison, TellsAFindingsFigureAgainstItsLimit) {
    using Kind = SoundListening::Difference::Kind;
    constexpr std::int64_t rate = 32000;
    const struct Case {
        const char* name;
        SoundListening::Difference difference;
        std::string channel;
        const char* told;
    } cases[] = {
        {"the whole sound louder",
         {Kind::louder, 0, 300 * rate + rate / 2, 1.234, 0, 0, 1.1},
         "",
         "the copy's sound is 1.23 dB louder (limit 1.1 dB) for 300.50 s at 0.00 s"},
        {"three bands quieter for a second in one channel",
         {Kind::quieter, 2 * rate, rate, 3.441, 4000, 6500, 3},
         "left",
         "the left channel of the copy's sound is 3.44 dB quieter from 4 kHz to 6.5 kHz "
         "(limit 3 dB) for 1.00 s at 2.00 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundComparison::Finding finding;
        finding.inStep = false;
        finding.difference = c.difference;
        finding.channel = c.channel;
        EXPECT_EQ(finding.description(), c.told);
    }
}

// Noise of `colour` at `amplitude` from `seed`.
std::string noise(const char* colour, double amplitude, int seed) {
    return "anoisesrc=c=" + std::string(colour) + ":a=" + std::to_string(amplitude) +
           ":r=48000:d=6:seed=" + std::to_string(seed);
}

// Sound whose waveform a codec does not keep: applause, claps of 2 ms at random levels, each
// channel its own; music, a wide stereo mix (bass in the middle, a chord and a snare on the
// left, hi-hats and a lead on the right); speech, and speech over a DC offset as PCM; sound with
// a channel far under the other; a sweep from 10 to 20 kHz as PCM; a tone stepping from 250 Hz
// to 4 kHz; brown noise, most of it deep.
std::map<std::string, std::filesystem::path> hardSounds(const std::filesystem::path& folder) {
    const std::string claps =
        "val(0)*(0.2+mod(floor(t*500)*31\\,7)/7)*exp(-mod(t\\,0.002)*1500)|"
        "val(1)*(0.2+mod(floor(t*500)*37\\,11)/11)*exp(-mod(t\\,0.002)*1500)";
    const std::string tones =
        "aevalsrc=s=48000:d=6:exprs='0.25*sin(2*PI*55*t)+0.12*sin(2*PI*110*t)+0.06*sin(2*PI*220*t+"
        "1)*"
        "(0.6+0.4*sin(2*PI*0.25*t))+0.06*sin(2*PI*277*t+2)+0.06*sin(2*PI*330*t)|"
        "0.25*sin(2*PI*55*t)+0.12*sin(2*PI*110*t)+"
        "0.1*sin(2*PI*(440+110*floor(mod(t*4\\,3)))*t)*exp(-mod(t\\,0.25)*14)'";
    const std::string speech =
        "flite=voice=slt:text='The quick brown fox jumps over the lazy dog. She sells sea shells "
        "by the sea shore.'";
    return {
        {"applause",
         mixed(folder / "applause.mp4", {noise("white", 0.6, 5), noise("white", 0.6, 6)},
               "[1][2]amerge=inputs=2,aeval='" + claps + "',aformat=channel_layouts=stereo[a]",
               {"-c:a", "libopus", "-b:a", "64k"})},
        {"music",
         mixed(folder / "music.mp4", {tones, noise("white", 0.5, 3), noise("white", 0.3, 4)},
               "[2]aeval='val(0)*exp(-mod(t+0.5\\,1)*25)'[s];"
               "[3]highpass=f=6000,aeval='val(0)*exp(-mod(t\\,0.25)*60)'[h];"
               "[1][s][h]amerge=inputs=3,pan=stereo|c0=c0+c2+0.15*c3|c1=c1+0.3*c2+c3[a]")},
        {"speech", mixed(folder / "speech.mp4", {speech},
                         "[1]aresample=48000,apad,atrim=0:6,aformat=channel_layouts=mono[a]")},
        {"speech with DC",
         mixed(
             folder / "speech-dc.mov", {speech},
             "[1]aresample=48000,apad,atrim=0:6,aeval=val(0)+0.05,aformat=channel_layouts=mono[a]",
             {"-c:a", "pcm_s16le"})},
        {"quiet right",
         mixed(folder / "quiet-right.mp4", {noise("pink", 0.5, 7), speech},
               "[2]aresample=48000,apad,volume=-20dB,aformat=channel_layouts=mono[r];"
               "[1]aformat=channel_layouts=mono[l];[l][r]amerge=inputs=2,atrim=0:6,"
               "aformat=channel_layouts=stereo[a]")},
        {"silent right", mixed(folder / "silent-right.mp4", {noise("pink", 0.5, 8)},
                               "[1]pan=stereo|c0=c0|c1=0*c0[a]")},
        {"sweep", mixed(folder / "sweep.mov",
                        {"aevalsrc=s=48000:d=6:exprs='0.4*sin(2*PI*(10000*t+833*t*t))'"},
                        "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"})},
        {"steps", mixed(folder / "steps.mov",
                        {"aevalsrc=s=48000:d=6:exprs='0.4*sin(2*PI*if(lt(t\\,3)\\,250\\,4000)*t)'"},
                        "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"})},
        {"brown",
         source(folder / "brown.mp4", "anoisesrc=color=brown:amplitude=0.5:seed=12", "anull")},
        {"5.1", mixed(folder / "surround.mp4",
                      {noise("white", 0.4, 11), noise("white", 0.4, 12), noise("pink", 0.5, 13),
                       noise("white", 0.4, 14), noise("white", 0.4, 15), noise("white", 0.4, 16)},
                      "[1][2][3][4][5][6]join=inputs=6:channel_layout=5.1[a]",
                      {"-c:a", "aac", "-b:a", "256k"})},
    };
}

// Every moment of everything a listener hears is compared: a short dropout, a piece played
// from elsewhere, a lower level, sound carried only by the channels' difference, only above
// 4 kHz or only above 12 kHz played late are each found and told truly, while faithful copies of
// the same sounds, quiet noise included, pass.
TEST(SoundComparison, HearsEveryMomentOfEveryChannelAndBand) {
    testing::TemporaryFolder folder;
    const std::map<std::string, std::filesystem::path> sources{
        {"noise",
         source(folder / "noise.mp4", "anoisesrc=color=pink:amplitude=0.3:seed=7", "anull")},
        {"side", source(folder / "side.mp4", "anoisesrc=color=pink:amplitude=0.5:seed=8",
                        "pan=stereo|c0=c0|c1=-1*c0")},
        {"treble", source(folder / "treble.mp4", "anoisesrc=color=white:amplitude=0.5:seed=9",
                          "highpass=f=6000,highpass=f=6000,highpass=f=6000")},
        {"quiet",
         source(folder / "quiet.mp4", "anoisesrc=color=pink:amplitude=0.003:seed=10", "anull")},
        {"high", source(folder / "high.mp4", "anoisesrc=color=white:amplitude=0.5:seed=11",
                        "afftfilt=real='re*gte(b*sr/2/nb,12500)':imag='im*gte(b*sr/2/nb,12500)'")},
        {"tone", source(folder / "tone.mp4", "sine=frequency=440", "anull")},
        {"clicks",
         source(folder / "clicks.mp4", "aevalsrc=exprs='0.8*eq(mod(n\\,12000)\\,0)'", "anull")},
    };
    const CopyCase cases[] = {
        {"faithful", "noise", "anull", ""},
        {"right = -left, faithful", "side", "anull", ""},
        {"treble only, faithful", "treble", "anull", ""},
        {"-50 dBFS noise, faithful", "quiet", "anull", ""},
        {"above 12 kHz only, faithful", "high", "anull", ""},
        {"a tone, faithful", "tone", "anull", ""},
        {"clicks, faithful", "clicks", "anull", ""},
        {"0.4 s of silence", "noise", "volume=enable='between(t,2.55,2.95)':volume=0",
         "the copy's sound is silent for 0.40 s at 2.5"},
        {"50 ms of silence", "noise", "volume=enable='between(t,3.52,3.57)':volume=0",
         "the copy's sound is silent for 0.0"},
        {"30 ms of silence, the codec's sound smeared into its edges", "noise",
         "aeval=val(ch)*not(between(t\\,3.45\\,3.48)):c=same",
         "the copy's sound is silent for 0.03 s at 3.45 s"},
        {"0.5 s played 0.4 s late", "noise",
         "asplit=3[a][b][c];[a]atrim=0:2.5[a1];[b]atrim=2.1:2.6,asetpts=PTS-STARTPTS[b1];"
         "[c]atrim=3.0:6,asetpts=PTS-STARTPTS[c1];[a1][b1][c1]concat=n=3:v=0:a=1",
         "the copy's sound plays other sound than the source's for 0.50 s at 2.50 s"},
        {"18 dB quieter", "noise", "volume=0.126", "dB quieter (limit 3 dB) for"},
        {"2 dB quieter", "noise", "volume=-2dB", "dB quieter (limit 1.1 dB) for 6.5"},
        {"clicks, a click every quarter second, with 8 to 16 kHz left out", "clicks",
         "firequalizer=gain='if(between(f,8000,16000),-120,0)':zero_phase=on",
         "dB quieter from 7.7 kHz to 15 kHz (limit 3 dB) for 1.00 s at 0.00 s"},
        {"a tone's left channel 15 ms late, a part of its period", "tone", "adelay=15|0,atrim=0:6",
         "the left channel of the copy's sound plays"},
        {"a tone's right channel inverted", "tone", "aeval=val(0)|-val(1):c=same",
         "the right channel of the copy's sound plays with its polarity inverted against the left"},
        {"right = -left, 0.5 s late", "side", "adelay=500:all=1,atrim=0:6",
         "the copy's sound is silent for 0."},  // 0.49 or 0.50 s, as the codec's edge falls
        {"treble only, 0.5 s late", "treble", "adelay=500:all=1,atrim=0:6",
         "the copy's sound is silent for 0."},  // 0.49 or 0.50 s, the start's smear held to it
        {"above 12 kHz only, 0.5 s late", "high", "adelay=500:all=1,atrim=0:6",
         "the copy's sound is silent for 0."},  // from where the source's has faded in
    };
    expectEachFound(folder / "copy.mp4", sources, cases);
}

// What a codec keeps of sound whose waveform it does not keep passes, as a listener hears it the
// same; what a listener hears otherwise does not, each channel judged on its own, and each rule
// of the check has a copy only it finds.
TEST(SoundComparison, HearsWhatACodecKeepsAndAListenerHears) {
    testing::TemporaryFolder folder;
    const auto sources = hardSounds(folder.path());
    const std::vector<std::string> opus64{"-c:a", "libopus", "-b:a", "64k"};
    const struct Case {
        const char* name;
        const char* source;
        std::string filter;
        std::vector<std::string> codec;
        std::string found;  // what the description says; empty: in step
    } cases[] = {
        {"applause from Opus 64k, faithful", "applause", "anull", aac128, ""},
        {"music, faithful", "music", "anull", aac128, ""},
        {"music as Opus 64k, faithful", "music", "anull", opus64, ""},
        {"speech as Opus 64k, faithful", "speech", "anull", opus64, ""},
        {"mono speech, faithful",
         "speech",
         "anull",
         {"-ac", "1", "-c:a", "aac", "-b:a", "96k"},
         ""},
        {"speech 17 dB under noise in the other channel, faithful", "quiet right", "anull", aac128,
         ""},
        {"a silent channel, faithful", "silent right", "anull", aac128, ""},
        {"5.1 mixed as a listener hears it on two speakers (FFmpeg's -ac 2), faithful",
         "5.1",
         "anull",
         {"-ac", "2", "-c:a", "aac", "-b:a", "128k"},
         ""},
        {"music with both channels' polarity inverted, faithful", "music",
         "aeval=-val(0)|-val(1):c=same", aac128, ""},
        {"a stepping tone with both channels' polarity inverted, faithful", "steps",
         "aeval=-val(0)|-val(1):c=same", aac128, ""},
        {"music 20 ms late, faithful", "music", "adelay=20|20,atrim=0:6", aac128, ""},
        {"a sweep past 16 kHz as AAC, which cuts it off there, faithful", "sweep", "anull", aac128,
         ""},
        {"speech over DC as Opus, which leaves DC out, faithful", "speech with DC", "anull", opus64,
         ""},
        {"brown noise as Opus 64k, faithful", "brown", "anull", opus64, ""},
        {"50 ms of silence in brown noise, as Opus 96k",
         "brown",
         "volume=enable='between(t,3.55,3.60)':volume=0",
         {"-c:a", "libopus", "-b:a", "96k"},
         "the copy's sound is silent for 0.0"},
        {"30 ms of silence in brown noise, its swell under 20 Hz swaying each 10 ms", "brown",
         "aeval=val(ch)*not(between(t\\,1.5\\,1.53)):c=same", aac128,
         "the copy's sound is silent for 0.03 s at 1.50 s"},
        {"music 4 dB louder from 200 to 800 Hz", "music",
         "firequalizer=gain='if(between(f,200,800),4,0)'", aac128, "dB louder from"},
        {"music's right channel 15 ms late", "music", "adelay=0|15,atrim=0:6", aac128,
         "the right channel of the copy's sound plays 1"},  // 15 ms, as measured
        {"music's left channel's polarity inverted", "music", "aeval=-val(0)|val(1):c=same", aac128,
         "channel of the copy's sound plays with its polarity inverted against the"},
        {"applause with 8 to 16 kHz left out", "applause",
         "firequalizer=gain='if(between(f,8000,16000),-120,0)':zero_phase=on", aac128,
         "dB quieter"},
        {"music folded to mono", "music", "pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1", aac128,
         "the left channel of the copy's sound"},
        {"music with 0.2 s played again in place of the next", "music",
         "asplit=3[a][b][c];[a]atrim=0:2.59[a1];[b]atrim=2.39:2.59,asetpts=PTS-STARTPTS[b1];"
         "[c]atrim=2.79:6,asetpts=PTS-STARTPTS[c1];[a1][b1][c1]concat=n=3:v=0:a=1",
         aac128, "the copy's sound plays other sound than the source's for 0.2"},
        {"music with its channels swapped", "music", "pan=stereo|c0=c1|c1=c0", aac128,
         "the copy's sound plays other sound than the source's"},
        {"applause 4 dB quieter", "applause", "volume=-4dB", aac128,
         "dB quieter (limit 3 dB) for 0.50 s at 0.00 s"},
        {"speech 10 dB quieter from 1 to 4 kHz", "speech", "equalizer=f=2000:t=o:w=2:g=-12", aac128,
         "dB quieter from 1.25 kHz to 2 kHz (limit 3 dB) for 1.00 s at 0.00 s"},
        {"the channel 17 dB under the other 0.5 s late", "quiet right", "adelay=0|500,atrim=0:6",
         aac128, "the right channel of the copy's sound is silent for"},
        {"noise at -35 dBFS in the silent channel", "silent right", "pan=stereo|c0=c0|c1=0.19*c0",
         aac128, "the right channel of the copy's sound plays where the source's is silent"},
        {"speech 40 ms late from 3 s on", "speech",
         "asplit=2[a][b];[a]atrim=0:3[a1];[b]atrim=2.96:6,asetpts=PTS-STARTPTS[b1];"
         "[a1][b1]concat=n=2:v=0:a=1",
         aac128, "the copy's sound is out of step at 3.00 s (best match 0.04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = copied(folder / "copy.mp4", sources.at(c.source), c.filter, c.codec);
        const auto finding = SoundComparison::compare(copy, sources.at(c.source), 1, 0);
        expectFound(finding, c.found);
    }
}

// A finding tells truly what a listener hears amiss, where and in which channel: a dropout in sound
// that repeats itself (a tone for 0.3 s of every second) matches the source best a repeat away, as
// a copy played late does, but is told as the silence it is, and so is one that silences a burst's
// start as a stretch ends, where a tenth of a second half silent matches the tone before the
// burst better than the burst; half a second of a tone a semitone higher, played from just before
// the source's own tone steps up a semitone, matches the source's later sound best, yet is told as
// the other sound it is, where it starts; one channel inverted is told so, and which, where a join
// or sparse sound leaves their likeness untold.
TEST(SoundComparison, TellsWhatWhereAndInWhichChannel) {
    testing::TemporaryFolder folder;
    // A tone in edits of a second each, one after the other: a join at each, where a codec
    // smears one piece's sound into the next and the channels' likeness cannot tell.
    const auto tone =
        mixed(folder / "tone.mov", {"sine=frequency=440:sample_rate=48000:duration=6"},
              "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"});
    testing::writeFile(tone,
                       testing::withEdits(testing::readFile(tone), 1, testing::cuts(6, 1, 1)));
    const std::map<std::string, std::filesystem::path> sources{
        {"bursts", source(folder / "bursts.mp4",
                          "aevalsrc=exprs='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.3)'", "anull")},
        {"tone in edits", tone},
        {"clicks",
         source(folder / "clicks.mp4", "aevalsrc=exprs='0.8*eq(mod(n\\,12000)\\,0)'", "anull")},
        {"bursts over a tone",
         source(folder / "bursts-over-tone.mp4",
                "aevalsrc=exprs='0.2*sin(2*PI*200*t)+0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.3)'",
                "anull")},
        {"a tone stepping up a semitone",
         mixed(folder / "step.mov",
               {"aevalsrc=s=48000:d=6:exprs='0.4*sin(2*PI*if(lt(t\\,3)\\,300\\,317.84)*t)'"},
               "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"})},
    };
    const CopyCase cases[] = {
        {"50 ms silent from a burst's start on, where a stretch ends", "bursts over a tone",
         "aeval=val(ch)*not(between(t\\,3\\,3.05)):c=same",
         "the copy's sound is silent for 0.05 s at 3.00 s"},
        {"0.5 s a semitone higher from 2.85 s, the source's own tone a semitone higher from 3 s",
         "a tone stepping up a semitone",
         "asplit=3[a][b][c];[a]atrim=0:2.85[a1];[b]atrim=2.85:3.38,asetpts=PTS-STARTPTS,"
         "asetrate=50854,aresample=48000,atrim=0:0.5[b1];[c]atrim=3.35:6,asetpts=PTS-STARTPTS[c1];"
         "[a1][b1][c1]concat=n=3:v=0:a=1",
         "the copy's sound plays other sound than the source's for 0.20 s at 2.80 s"},
        {"0.1 s of a burst silent in the right channel", "bursts",
         "aeval=val(0)|val(1)*not(between(t\\,1.2\\,1.3)):c=same",
         "the right channel of the copy's sound is silent for 0.1"},
        {"0.2 s of a burst silent in the left channel", "bursts",
         "aeval=val(0)*not(between(t\\,3.05\\,3.25))|val(1):c=same",
         "the left channel of the copy's sound is silent for 0.2"},
        {"50 ms of the right channel silent from a join on", "tone in edits",
         "aeval=val(0)|val(1)*not(between(t\\,2\\,2.05)):c=same",
         "the right channel of the copy's sound is silent for 0.05 s at 2.00 s"},
        {"the right channel of a tone in edits inverted", "tone in edits",
         "aeval=val(0)|-val(1):c=same",
         "the right channel of the copy's sound plays with its polarity inverted against the left"},
        {"the left channel of clicks, too sparse for their waveform to tell, inverted", "clicks",
         "aeval=-val(0)|val(1):c=same",
         "the left channel of the copy's sound plays with its polarity inverted against the right"},
    };
    expectEachFound(folder / "copy.mp4", sources, cases);
}

// Each channel plays where it was last told to: sparse sound tells a channel's place in some
// stretches only (bursts, with silence between; impulses, each channel's at its own moments; a
// tone stepping each second, steady between its steps), and one channel late there is heard
// against the other however far apart the stretches that tell lie. A tenth of a second of a sweep
// at 6 kHz played again moves no whole stretch's match and barely any band's level, yet there the
// copy matches the source a tenth of a second earlier far better than in step. Faithful copies of
// the same sounds pass.
TEST(SoundComparison, HearsEachChannelWhereItWasLastToldAndAPiecePlayedAgain) {
    testing::TemporaryFolder folder;
    const auto sound = [&](const char* name, const std::string& exprs) {
        return mixed(folder / name, {"aevalsrc=s=48000:d=6:exprs='" + exprs + "'"},
                     "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"});
    };
    const std::map<std::string, std::filesystem::path> sources{
        {"bursts", sound("bursts.mov",
                         "0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.3)|"
                         "0.5*sin(2*PI*1500*t)*lt(mod(t\\,1)\\,0.3)")},
        {"impulses", sound("impulses.mov",
                           "0.9*lt(mod(n\\,33600)\\,3)|"
                           "0.9*lt(mod(n+16800\\,33600)\\,3)")},
        {"steps", sound("steps.mov",
                        "0.4*sin(2*PI*if(mod(floor(t)\\,2)\\,1000\\,250)*t)|"
                        "0.4*sin(2*PI*if(mod(floor(t)\\,2)\\,4000\\,60)*t)")},
        {"sweep", sound("sweep.mov", "0.4*sin(2*PI*(20*t+19980*t*t/12))")},
    };
    const std::string again =
        "asplit=3[a][b][c];[a]atrim=0:1.8[a1];[b]atrim=1.7:1.8,asetpts=PTS-STARTPTS[b1];"
        "[c]atrim=1.9:6,asetpts=PTS-STARTPTS[c1];[a1][b1][c1]concat=n=3:v=0:a=1";
    const CopyCase cases[] = {
        {"bursts, faithful", "bursts", "anull", ""},
        {"bursts 20 ms late, faithful", "bursts", "adelay=20:all=1,atrim=0:6", ""},
        {"impulses, faithful", "impulses", "anull", ""},
        {"a stepping tone, faithful", "steps", "anull", ""},
        {"a sweep, faithful", "sweep", "anull", ""},
        {"bursts, the left channel 15 ms late", "bursts", "adelay=15|0,atrim=0:6",
         "the left channel of the copy's sound plays"},
        {"impulses, the right channel 15 ms late", "impulses", "adelay=0|15,atrim=0:6",
         "the right channel of the copy's sound plays 15"},
        {"a stepping tone, the right channel 20 ms late", "steps", "adelay=0|20,atrim=0:6",
         "the right channel of the copy's sound plays"},
        {"0.1 s of a sweep at 6 kHz played again", "sweep", again,
         "the copy's sound is out of step at 1.80 s (best match 0.100 s late"},
    };
    expectEachFound(folder / "copy.mp4", sources, cases);
}

// Over the whole sound each channel's waveform tells where it plays, though no stretch of it does:
// a tone rising 20 Hz each second, steady between its rises, matches itself at every period over
// a stretch; a tone stepping each second, cut into pieces played out of order, holds a join in
// every stretch, where a codec smears one piece into the next. One channel 15 ms late is heard
// against the other there, and copies whose whole sound plays 20 ms late or inverted pass. A sweep
// from 20 Hz with one channel 10 ms late, a part of its period there, is told out of step, its
// lags alike. Clicks whose two channels lie 12.5 ms apart, swapped, are told swapped, not each
// played 12.5 ms off.
TEST(SoundComparison, HearsEachChannelWhereItPlaysOverTheWholeSound) {
    testing::TemporaryFolder folder;
    const auto sound = [&](const char* name, const std::string& exprs,
                           const std::vector<std::string>& codec) {
        return mixed(folder / name, {"aevalsrc=s=48000:d=6:exprs='" + exprs + "'"},
                     "[1]aformat=channel_layouts=stereo[a]", codec);
    };
    const std::vector<std::string> pcm{"-c:a", "pcm_s16le"};
    const auto steps = sound("steps.mov",
                             "0.4*sin(2*PI*(100+250*floor(t))*t)|"
                             "0.4*sin(2*PI*(1500-250*floor(t))*t)",
                             pcm);
    testing::writeFile(steps, testing::withEdits(testing::readFile(steps), 1,
                                                 {{1, 3}, {1, 0}, {1, 4}, {1, 1}, {1, 5}, {1, 2}}));
    const std::map<std::string, std::filesystem::path> sources{
        {"rise", sound("rise.mov",
                       "0.5*sin(2*PI*(200+20*floor(t))*t)|0.5*sin(2*PI*(300+20*floor(t))*t)", pcm)},
        {"steps in pieces", steps},
        {"deep sweep", sound("sweep.mov", "0.4*sin(2*PI*20*12/log(1000)*(1000^(t/12)-1))", pcm)},
        {"clicks",
         sound("clicks.mp4", "0.8*eq(mod(n\\,12000)\\,4800)|0.8*eq(mod(n\\,12000)\\,5400)",
               {"-c:a", "libopus", "-b:a", "64k"})},
    };
    // FFmpeg places each piece at its time, as players do.
    const std::string placed = "aresample=async=1:min_hard_comp=0.001:first_pts=0,";
    const CopyCase cases[] = {
        {"a rising tone, faithful", "rise", "anull", ""},
        {"a rising tone 20 ms late, faithful", "rise", "adelay=20:all=1,atrim=0:6", ""},
        {"a stepping tone in pieces, faithful", "steps in pieces", placed + "anull", ""},
        {"a stepping tone in pieces, both channels inverted, faithful", "steps in pieces",
         placed + "aeval=-val(ch):c=same", ""},
        {"a rising tone, the left channel 15 ms late", "rise", "adelay=15|0,atrim=0:6",
         "the left channel of the copy's sound plays 15.0 ms late against the right"},
        {"a stepping tone in pieces, the right channel 15 ms late", "steps in pieces",
         placed + "adelay=0|15,atrim=0:6",
         "the right channel of the copy's sound plays 15.0 ms late against the left"},
        {"a sweep from 20 Hz, the left channel 10 ms late, a part of its period", "deep sweep",
         "adelay=10|0,atrim=0:6",
         "the left channel of the copy's sound plays out of step with the right"},
        {"clicks 12.5 ms apart, swapped", "clicks", "pan=stereo|c0=c1|c1=c0",
         "the copy's sound plays its left and right channels swapped"},
    };
    expectEachFound(folder / "copy.mp4", sources, cases);
}

// A 20 Hz tone at a normal listening level lies about at the threshold of hearing, yet masks the
// hum a codec adds just above it: its copies as AAC and Opus pass, heard as it is, and so does an
// AAC copy of its Opus copy, whose first frame glitches; a tone a listener hears added to it
// does not, nor the tone turned down or up, as a listener hears it fade or swell.
TEST(SoundComparison, HearsATwentyHertzToneAsAListenerAndACodecDo) {
    testing::TemporaryFolder folder;
    const auto low = mixed(folder / "low.mov", {"aevalsrc=s=48000:d=6:exprs='0.5*sin(2*PI*20*t)'"},
                           "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"});
    const auto lowOpus =
        copied(folder / "low-opus.mp4", low, "anull", {"-c:a", "libopus", "-b:a", "64k"});
    const struct Case {
        const char* name;
        std::filesystem::path source;
        std::string filter;
        std::vector<std::string> codec;
        std::string found;  // what the description says; empty: in step
    } cases[] = {
        {"as AAC, faithful", low, "anull", aac128, ""},
        {"as Opus, faithful", low, "anull", {"-c:a", "libopus", "-b:a", "64k"}, ""},
        {"Opus as AAC, faithful", lowOpus, "anull", aac128, ""},
        {"a 1 kHz tone at -40 dBFS added", low, "aeval=val(ch)+0.01*sin(2*PI*1000*t):c=same",
         aac128, "the copy's sound plays other sound than the source's"},
        {"2 dB quieter", low, "volume=-2dB", aac128, "dB quieter (limit 1.1 dB) for 6.5"},
        {"4 dB louder", low, "volume=4dB", aac128, "dB louder (limit 1.1 dB) for 6.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = copied(folder / "copy.mp4", c.source, c.filter, c.codec);
        const auto finding = SoundComparison::compare(copy, c.source, 1, 0);
        expectFound(finding, c.found);
    }
}

// A copy whose whole sound plays a frame's worth late plays the source's cut that much late too,
// and its codec smears it there: a sweep cut from 28–47 Hz to 670 Hz–1.1 kHz by an editor passes
// copied 20 ms late (FFmpeg placing each piece at its time, as players do); 60 ms late it does
// not, from its start.
TEST(SoundComparison, HearsACutAsACopyPlayingItLatePlaysIt) {
    testing::TemporaryFolder folder;
    const auto source =
        mixed(folder / "sweep.mov",
              {"aevalsrc=s=48000:d=12:exprs='0.4*sin(2*PI*20*12/log(1000)*(1000^(t/12)-1))'"},
              "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"});
    testing::writeFile(source,
                       testing::withEdits(testing::readFile(source), 1, {{1.2, 0.3}, {1.2, 6.1}}));
    const std::string placed = "aresample=async=1:min_hard_comp=0.001:first_pts=0,";
    const struct Case {
        const char* name;
        std::string filter;
        std::string found;  // what the description says; empty: in step
    } cases[] = {
        {"20 ms late, faithful", placed + "adelay=20:all=1,atrim=0:2.4", ""},
        // Its first piece, a sweep of 28–47 Hz a listener hears (22 dB over the threshold of
        // hearing there) but too deep for its waveform to tell a lag, starts in silence past the
        // codec frame a faithful copy may smear.
        {"60 ms late", placed + "adelay=60:all=1,atrim=0:2.4",
         "the copy's sound is silent for 0.03 s at 0.03 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = copied(folder / "copy.mp4", source, c.filter);
        const auto finding = SoundComparison::compare(copy, source, 1, 0);
        expectFound(finding, c.found);
    }
}

// Until a stretch's alignment tells where a copy plays, its waveform under 2 kHz does, as far as it
// tells (sparse clicks, pink noise at -59 dBFS a listener hears at a normal level), or nothing does
// (a 12 kHz tone beside a 15 kHz one, whose phase no ear follows): a whole sound played a frame
// late passes there as it does where an alignment tells; clicks whose two channels play 10 ms
// apart do not.
TEST(SoundComparison, HearsAWholeSoundAFrameLateWhereNoAlignmentTells) {
    testing::TemporaryFolder folder;
    const std::vector<std::string> opus64{"-c:a", "libopus", "-b:a", "64k"};
    const std::map<std::string, std::filesystem::path> sources{
        {"clicks", mixed(folder / "clicks.mp4",
                         {"aevalsrc=s=48000:d=6:exprs='0.8*eq(mod(n\\,12000)\\,4800)|"
                          "0.8*eq(mod(n\\,12000)\\,5400)'"},
                         "[1]aformat=channel_layouts=stereo[a]", opus64)},
        {"near silence", source(folder / "near-silence.mp4",
                                "anoisesrc=color=pink:amplitude=0.006:seed=10", "anull")},
        {"high tones",
         mixed(folder / "high-tones.mov",
               {"aevalsrc=s=48000:d=6:exprs='0.5*sin(2*PI*12000*t)|0.5*sin(2*PI*15120*t+1)'"},
               "[1]aformat=channel_layouts=stereo[a]", {"-c:a", "pcm_s16le"})},
    };
    const std::string late = "adelay=20:all=1,atrim=0:6";
    const CopyCase cases[] = {
        {"clicks from Opus, 20 ms late, faithful", "clicks", late, ""},
        {"pink noise at -59 dBFS, 20 ms late, faithful", "near silence", late, ""},
        {"a 12 kHz and a 15 kHz tone, 20 ms late, faithful", "high tones", late, ""},
        {"clicks with the right channel 10 ms late", "clicks", "adelay=0|10,atrim=0:6",
         "the right channel of the copy's sound plays 10.0 ms late against the left"},
    };
    expectEachFound(folder / "copy.mp4", sources, cases);
}

// The source's sound is heard at the gain the copy's mix was made at: a 5.1 copy mixed by FFmpeg
// and lowered 6 dB passes against its source heard at half its level, and is heard 6 dB quieter
// against its source as it is; one not lowered is heard 6 dB louder than the source at half.
TEST(SoundComparison, HearsTheSourceAtTheGainTheCopysMixWasMadeAt) {
    testing::TemporaryFolder folder;
    const auto source =
        mixed(folder / "surround.mov",
              {noise("pink", 0.3, 11), noise("pink", 0.3, 12), noise("pink", 0.3, 13),
               noise("pink", 0.3, 14), noise("pink", 0.3, 15), noise("pink", 0.3, 16)},
              "[1][2][3][4][5][6]join=inputs=6:channel_layout=5.1[a]", {"-c:a", "pcm_s16le"});
    const struct {
        const char* name;
        const char* filter;  // after FFmpeg's own mix to stereo
        double gain;
        std::string found;  // what the description says; empty: in step
    } cases[] = {
        {"lowered 6 dB, heard at half", "volume=0.5", 0.5, ""},
        {"lowered 6 dB, heard as it is", "volume=0.5", 1, "dB quieter (limit"},
        {"as it is, heard at half", "anull", 0.5, "dB louder (limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = copied(folder / "copy.mp4", source, c.filter,
                                 {"-ac", "2", "-c:a", "aac", "-b:a", "128k"});
        const auto finding = SoundComparison::compare(copy, source, 1, 0, c.gain);
        expectFound(finding, c.found);
    }
}

}  // namespace
}  // namespace veltrin
