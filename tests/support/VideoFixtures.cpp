#include "VideoFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "TestSupport.h"

namespace veltrin::testing {

std::filesystem::path makeClip(const std::filesystem::path& path,
                               const std::vector<std::string>& inputs,
                               const std::vector<std::string>& options) {
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-y"};
    command.insert(command.end(), inputs.begin(), inputs.end());
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(path.string());
    EXPECT_TRUE(runQuietly(command)) << "ffmpeg could not make " << path;
    return path;
}

std::filesystem::path turnedClip(const std::filesystem::path& path,
                                 const std::filesystem::path& clip, int degrees) {
    // ffmpeg's "rotate" tag counts counter-clockwise.
    return makeClip(
        path, {"-i", clip.string()},
        {"-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string((360 - degrees) % 360)});
}

std::filesystem::path fragmentedAtEveryPicture(const std::filesystem::path& path,
                                               const std::filesystem::path& clip) {
    return makeClip(path, {"-i", clip.string()}, {"-c", "copy", "-movflags", "frag_every_frame"});
}

std::string outputOf(const std::string& commandLine) {
    std::string output;
    if (FILE* pipe = popen(commandLine.c_str(), "r")) {
        char buffer[4096];
        while (auto read = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, read);
        pclose(pipe);
    }
    return output;
}

std::vector<std::string> joined(std::vector<std::string> list,
                                const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

const std::vector<std::string>& untaggedH264() {
    static const std::vector<std::string> options{"-c:v",      "libx264",  "-preset",
                                                  "ultrafast", "-pix_fmt", "yuv420p"};
    return options;
}

std::vector<std::string> bt709H264() {
    return joined(untaggedH264(),
                  {"-color_trc", "bt709", "-color_primaries", "bt709", "-colorspace", "bt709"});
}

std::vector<std::string> testPicture(const std::string& size, int rate, double seconds) {
    return {"-f", "lavfi", "-i",
            "testsrc2=size=" + size + ":rate=" + std::to_string(rate) +
                ":duration=" + std::to_string(seconds)};
}

std::vector<std::string> tone(const std::string& layout, double seconds) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) +
                ",aformat=channel_layouts=" + layout};
}

std::filesystem::path comparedClip(const std::filesystem::path& path, bool withSound) {
    if (!withSound)
        return makeClip(path, testPicture("192x108", 10, 0.5), untaggedH264());
    return makeClip(path, joined(testPicture("192x108", 10, 0.5), tone("stereo", 0.5)),
                    joined(untaggedH264(), {"-c:a", "aac", "-b:a", "96k", "-shortest"}));
}

}  // namespace veltrin::testing
