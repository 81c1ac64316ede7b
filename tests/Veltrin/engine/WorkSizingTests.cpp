/*
 * Checks what the sizing helper reports for real sample files: pixels for images, length, frame
 * size and rate for videos, pages for PDFs, and no size for what it can't measure. The samples are
 * made on the spot with command-line tools such as ffmpeg and qpdf, which must be installed. The
 * fixture turns the asynchronous WorkSizing answer into a plain return value by running an event
 * loop, so the tests need the core application that main creates. Damaged or misleading files are
 * then built by hand from valid ones.
 */
#include <sys/stat.h>

#include <QEventLoop>
#include <QProcess>

#include <gtest/gtest.h>

#include "BoxBuilder.h"
#include "Polled.h"
#include "TestSupport.h"
#include "Veltrin/engine/WorkSizing.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using namespace WorkEstimate;

const auto helper = fs::path(VELTRIN_TEST_ROOT) / "Helpers" / "VeltrinSizing";

class WorkSizingTest : public ::testing::Test {
  protected:
    // The helper's measure of `file`, waited for on an event loop of its own.
    std::optional<Size> size(const fs::path& file) { return size(file, sizing); }
    // Static and given its WorkSizing, so a test can also ask one with a different helper path.
    static std::optional<Size> size(const fs::path& file, WorkSizing& by) {
        // The outer optional is empty until the callback has run; the inner one is empty when the
        // answer is that there is no size.
        std::optional<std::optional<Size>> answer;
        QEventLoop loop;
        by.size(file, &loop, [&](std::optional<Size> measured) {
            answer = measured;
            loop.quit();
        });
        // If the callback has already run, its quit() came before the loop started and had no
        // effect, so exec() would wait forever.
        if (!answer)
            loop.exec();
        return *answer;
    }

    // Puts the common options before the given arguments and the output file last, where ffmpeg
    // expects it; the extension of `name` selects the format.
    fs::path ffmpeg(const std::string& name, std::vector<std::string> arguments) {
        const auto file = folder / name;
        arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
        arguments.push_back(file.string());
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(testing::runQuietly(arguments)) << name;
        return file;
    }

    testing::TemporaryFolder folder;
    WorkSizing sizing{helper};
};

TEST_F(WorkSizingTest, ImagesByTheirHeaders) {
    // 4000 x 3000 gives 12,000,000 pixels. The next sample, 34 x 18, gives 612 and has its
    // extension in capitals.
    const auto jpeg =
        ffmpeg("photo.jpg", {"-f", "lavfi", "-i", "color=c=teal:s=4000x3000", "-frames:v", "1"});
    EXPECT_EQ(size(jpeg), Size{Image{12'000'000}});
    const auto png =
        ffmpeg("small.PNG", {"-f", "lavfi", "-i", "color=c=red:s=34x18", "-frames:v", "1"});
    EXPECT_EQ(size(png), Size{Image{612}});

    const auto source =
        ffmpeg("source.png", {"-f", "lavfi", "-i", "testsrc=s=300x200", "-frames:v", "1"});
    const std::vector<std::string> encoders[] = {
        {"heif-enc", "-q", "50", source.string(), "-o", (folder / "photo.heic").string()},
        {"avifenc", "-s", "10", source.string(), (folder / "photo.avif").string()},
        {"cwebp", "-quiet", source.string(), "-o", (folder / "photo.webp").string()},
    };
    // The output path is the last argument of each command, so command.back() is the file to
    // measure; 300 x 200 gives 60,000 in all three formats.
    for (const auto& command : encoders) {
        SCOPED_TRACE(command.front());
        ASSERT_TRUE(testing::runQuietly(command));
        EXPECT_EQ(size(command.back()), Size{Image{60'000}});
    }

    // A folder named in Latin-1, as older disks and archives have them: its bytes are no UTF-8.
    const auto latin = folder / "dossier \xe9t\xe9";
    fs::create_directory(latin);
    fs::copy_file(png, latin / "inside.png");
    EXPECT_EQ(size(latin / "inside.png"), Size{Image{612}});

    const auto bytes = testing::readFile(jpeg);
    // Twenty bytes keep the JPEG signature but end before the frame header that holds the
    // dimensions.
    testing::writeFile(folder / "cut.jpg", bytes.substr(0, 20));
    EXPECT_EQ(size(folder / "cut.jpg"), std::nullopt);
    testing::writeFile(folder / "text.png", "not an image at all");
    EXPECT_EQ(size(folder / "text.png"), std::nullopt);
    EXPECT_EQ(size(folder / "missing.heic"), std::nullopt);
}

TEST_F(WorkSizingTest, VideosByTheirContainerWithoutDecoding) {
    const auto video =
        ffmpeg("clip.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=1920x1080:r=30000/1001", "-t",
                            "12.5", "-c:v", "libx264", "-preset", "ultrafast"});
    const auto sized = size(video);
    ASSERT_TRUE(sized);
    const auto& measured = std::get<Video>(*sized);
    // The clip is made of whole frames: 375 frames at 30000/1001 per second last 12.5125 seconds,
    // within the tolerance.
    EXPECT_NEAR(measured.seconds, 12.5, 0.02);
    EXPECT_EQ(measured.width, 1920);
    EXPECT_EQ(measured.height, 1080);
    EXPECT_NEAR(measured.fps, 29.97, 0.001);

    // A valid container with a sound track and no picture has no video to measure.
    const auto audio = ffmpeg("voice.m4v", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"});
    EXPECT_EQ(size(audio), std::nullopt);
    testing::writeFile(folder / "fake.mov", "no movie");
    EXPECT_EQ(size(folder / "fake.mov"), std::nullopt);
    // The list points to the clip measured above, so following it would have produced a size.
    testing::writeFile(folder / "list.mp4", "#EXTM3U\n#EXTINF:12.5,\n" + video.string() + "\n");
    EXPECT_EQ(size(folder / "list.mp4"), std::nullopt)
        << "a playlist named like a video is not followed";

    // A picture of a few bytes whose sample table claims 85,000,000 samples of one byte.
    auto tiny = testing::readFile(
        ffmpeg("tiny.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=16x16:r=25", "-frames:v", "1",
                            "-c:v", "libx264", "-bsf:v", "filter_units=remove_types=6"}));
    // Position just after the box type. When "stsz" is not found, npos + 4 wraps round to 3, which
    // the assertion below catches.
    const auto sizes = tiny.find("stsz") + 4;
    ASSERT_GT(sizes, 4u);
    // Skips the four bytes of version and flags, then overwrites the common sample size with 1 and
    // the sample count with 85,000,000. The file keeps its length, so the claim far exceeds its
    // content.
    tiny.replace(sizes + 4, 8,
                 testing::asText(testing::concat(
                     {testing::bigEndian(1, 4), testing::bigEndian(85'000'000, 4)})));
    testing::writeFile(folder / "claims.mp4", tiny);
    EXPECT_EQ(size(folder / "claims.mp4"), std::nullopt);
}

TEST_F(WorkSizingTest, PDFsByTheirPageCount) {
    const auto png =
        ffmpeg("page.png", {"-f", "lavfi", "-i", "color=c=red:s=20x20", "-frames:v", "1"});
    ASSERT_TRUE(testing::runQuietly({"img2pdf", png.string(), png.string(), png.string(), "-o",
                                     (folder / "three.pdf").string()}));
    EXPECT_EQ(size(folder / "three.pdf"), Size{PDF{3}});
    ASSERT_TRUE(testing::runQuietly({"qpdf", "--empty", (folder / "empty.pdf").string()}));
    // Zero pages is a real measurement, different from the missing size of the broken file below.
    EXPECT_EQ(size(folder / "empty.pdf"), Size{PDF{0}});
    testing::writeFile(folder / "broken.pdf", "%PDF-1.7\nnothing else");
    EXPECT_EQ(size(folder / "broken.pdf"), std::nullopt);
}

// The helper opens without waiting and checks what it opened: a pipe named like an image ends
// it at once (a blocked helper would only give up at its deadline).
TEST_F(WorkSizingTest, APipeEndsTheHelperAtOnce) {
    // Nothing opens the pipe for writing, so an ordinary blocking open for reading would hang
    // here.
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    QProcess run;
    run.start(QString::fromStdString(helper.string()),
              {QString::fromStdString((folder / "pipe.png").string())});
    ASSERT_TRUE(run.waitForFinished(static_cast<int>(testing::patience.count())))
        << "waited on the pipe";
    // Exit code 1 after a normal exit shows that the helper refused the file itself and was not
    // killed or crashed.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(size(folder / "pipe.png"), std::nullopt);
}

TEST_F(WorkSizingTest, AMissingHelperMeasuresNothing) {
    const auto png =
        ffmpeg("small.png", {"-f", "lavfi", "-i", "color=c=red:s=34x18", "-frames:v", "1"});
    // The image is valid, so the helper's absence is the only reason for no size. The callback
    // must still come, or the fixture's loop would never end.
    WorkSizing missing(folder / "no-such-helper");
    EXPECT_EQ(size(png, missing), std::nullopt);
}

}  // namespace
}  // namespace veltrin
