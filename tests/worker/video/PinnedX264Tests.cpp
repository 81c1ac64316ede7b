#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "TestSupport.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/video/X264Arguments.h"
#include "VeltrinCore/wording/AboutCredits.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinWorker/video/PinnedX264.h"
#include "VideoFixtures.h"

namespace veltrin {
namespace {

using testing::outputOf;

const std::filesystem::path shippedX264 = VELTRIN_TEST_ROOT "/Helpers/x264";

// A copy of the shipped encoder with `change` applied to its bytes, beside a copy of its
// library.
std::filesystem::path changedCopy(const testing::TemporaryFolder& folder,
                                  const std::function<void(std::string&)>& change) {
    const auto library = PinnedX264::libraryBeside(shippedX264);
    std::filesystem::copy_file(library, folder / library.filename(),
                               std::filesystem::copy_options::overwrite_existing);
    auto bytes = testing::readFile(shippedX264);
    change(bytes);
    auto copy = folder / "x264";
    testing::writeFile(copy, bytes);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    return copy;
}

std::size_t buildIdAt(const std::string& bytes) {
    // The note header of a 20-byte GNU build id: name size 4, description size 20, type 3.
    const std::string header("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
    auto at = bytes.find(header);
    EXPECT_NE(at, std::string::npos);
    return at + header.size();
}

TEST(PinnedX264, HoldsForTheShippedBuildOnly) {
    ASSERT_TRUE(PinnedX264::isPinned(shippedX264));
    testing::TemporaryFolder folder;
    auto otherBuildId =
        changedCopy(folder, [](std::string& bytes) { bytes[buildIdAt(bytes)] ^= 0x5A; });
    EXPECT_TRUE(PinnedX264::isPinned(otherBuildId));
    auto otherCode = changedCopy(folder, [](std::string& bytes) {
        bytes[0x9000] ^= 0x01;  // inside the executable segment
    });
    EXPECT_FALSE(PinnedX264::isPinned(otherCode));

    auto readable = changedCopy(folder, [](std::string&) {});
    std::filesystem::permissions(readable, std::filesystem::perms::owner_read);
    EXPECT_FALSE(PinnedX264::isPinned(readable));
    EXPECT_FALSE(PinnedX264::isPinned(folder / "missing"));

    EXPECT_FALSE(PinnedX264::isPinned(shippedX264, {"", "", ""}));
}

// The encoder and its library go wherever the application folder goes; the pin covers the
// library beside the program, not the system's.
TEST(PinnedX264, HoldsForTheLibraryBesideTheProgram) {
    const auto library = PinnedX264::libraryBeside(shippedX264);
    ASSERT_TRUE(std::filesystem::is_regular_file(library)) << library;
    testing::TemporaryFolder folder;
    const auto x264 = folder / "x264";
    std::filesystem::copy_file(shippedX264, x264);
    EXPECT_FALSE(PinnedX264::isPinned(x264)) << "no library beside it";
    std::filesystem::copy_file(library, folder / library.filename());
    EXPECT_TRUE(PinnedX264::isPinned(x264));
    auto bytes = testing::readFile(library);
    bytes[bytes.size() / 2] ^= 0x01;
    testing::writeFile(folder / library.filename(), bytes);
    EXPECT_FALSE(PinnedX264::isPinned(x264));
}

// x264 runs with an empty environment: it must find the shipped library by its run path alone,
// even where the system's would be found first or not at all.
TEST(PinnedX264, TheEncoderLoadsTheLibraryBesideIt) {
    const auto library = PinnedX264::libraryBeside(shippedX264);
    testing::TemporaryFolder folder;
    const auto x264 = folder / "x264";
    std::filesystem::copy_file(shippedX264, x264);
    std::filesystem::copy_file(library, folder / library.filename());
    // The loader reports each library it starts; ld.so.cache and the system folders still
    // hold the system's libx264, so only the run path can lead it to the copy.
    const auto loaded = outputOf("env -i LD_DEBUG=libs " + x264.string() + " --version 2>&1");
    EXPECT_NE(loaded.find("calling init: " + (folder / library.filename()).string()),
              std::string::npos)
        << loaded;
    EXPECT_EQ(loaded.find("calling init: /usr/lib/x86_64-linux-gnu/libx264"), std::string::npos);
    EXPECT_EQ(loaded.find("calling init: /lib/x86_64-linux-gnu/libx264"), std::string::npos);
    EXPECT_EQ(outputOf("env -i " + x264.string() + " --version >/dev/null 2>&1; echo $?"), "0\n");
    // Beside a broken copy it does not start at all: the system's library is never a fallback.
    testing::writeFile(folder / library.filename(), "not a library");
    EXPECT_EQ(outputOf("env -i " + x264.string() + " --version >/dev/null 2>&1; echo $?"), "127\n");
}

// 60 frames of a moving gradient as a YUV4MPEG2 stream.
void writeStream(const std::filesystem::path& path, const VideoPlan& plan) {
    std::string stream = X264Arguments::y4mHeader(plan);
    auto lumaBytes = static_cast<std::size_t>(plan.width * plan.height);
    for (int frame = 0; frame < 60; ++frame) {
        stream += "FRAME\n";
        for (std::size_t i = 0; i < lumaBytes; ++i)
            stream +=
                static_cast<char>((i % static_cast<std::size_t>(plan.width) + frame * 4) & 0xFF);
        stream.append(lumaBytes / 2, '\x80');
    }
    testing::writeFile(path, stream);
}

std::string run(const std::vector<std::string>& arguments, const std::filesystem::path& input) {
    std::string line = "env -i " + shippedX264.string();
    for (const auto& argument : arguments)
        line += " '" + argument + "'";
    return line + " < " + input.string() + " 2>/dev/null; echo status $?";
}

TEST(PinnedX264, ArgumentListsEncodeWithTheShippedBuild) {
    VideoPlan plan{1280,   720,    30000, 1001,  "crf", 1500,         std::nullopt,
                   10'000, 10'000, 5,     "3.1", false, std::nullopt, false};
    testing::TemporaryFolder scratch;
    auto stream = scratch / "frames.y4m";
    writeStream(stream, plan);
    auto video = scratch / "video.mkv";
    EXPECT_EQ(outputOf(run(X264Arguments::constantQuality(plan, video), stream)), "status 0\n");
    EXPECT_EQ(outputOf("ffprobe -v error -select_streams v:0 -show_entries "
                       "stream=codec_name,profile,level,width,height -of csv=p=0 " +
                       video.string()),
              "h264,High,1280,720,31\n");

    auto stats = (scratch / "pass.log").string();
    auto second = scratch / "second.mkv";
    EXPECT_EQ(outputOf(run(X264Arguments::firstPass(plan, stats), stream)), "status 0\n");
    EXPECT_TRUE(std::filesystem::exists(stats));
    EXPECT_EQ(outputOf(run(X264Arguments::secondPass(plan, stats, second), stream)), "status 0\n");
    EXPECT_GT(std::filesystem::file_size(second), 0u);
}

TEST(VideoShare, ShippedRulesLoadBesideTheWorker) {
    auto rules =
        VideoShare::loadRules(VELTRIN_TEST_ROOT "/Helpers/VeltrinWorker", std::nullopt, contentsOf);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->rate.mode, "crf");
    EXPECT_EQ(rules->rate.crf, 23);
    EXPECT_EQ(rules->picture.longSide, 1280);
    EXPECT_EQ(rules->picture.maxFps, 30);
    EXPECT_EQ(rules->audio.kbps, 128);
}

TEST(AboutCredits, TheEncodersCreditPointsToItsLicenceAndSource) {
    auto notice = testing::readFile(VELTRIN_TEST_ROOT "/Resources/Notices/x264");
    EXPECT_NE(notice.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(notice.find(AboutCredits::sourceOffer), std::string::npos);
    EXPECT_NE(AboutCredits::x264().find(AboutCredits::sourceOffer), std::string::npos);
    EXPECT_NE(AboutCredits::x264().find("Notices/x264"), std::string::npos);
}

}  // namespace
}  // namespace veltrin
