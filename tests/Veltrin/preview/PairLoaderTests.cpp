#include "Veltrin/preview/PairLoader.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Eventually.h"
#include "MainLoopGaps.h"
#include "PDFPages.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"

namespace veltrin {
namespace {

using testing::TemporaryFolder;
using testing::writePDF;

PixelBuffer plain(int width, int height, std::uint8_t value = 200) {
    auto pixels = PixelBuffer::make(width, height, 4, 1);
    std::fill(pixels.bytes.begin(), pixels.bytes.end(), value);
    return pixels;
}

class PairLoaderTest : public ::testing::Test {
  protected:
    PairLoaderTest() { std::filesystem::create_directory(scratch()); }

    std::filesystem::path scratch() const { return folder_ / "scratch"; }
    PairRequest request(const std::string& artifact, int page = 0) const {
        WorkerResult result;
        result.outcome = Outcome::ready;
        result.artifact = artifact;
        return {folder_ / "original", Candidate{scratch(), result}, page, {800, 600}};
    }
    PairRequest image(int width, int height, const std::string& artifact = "result.jpg") {
        PNGWriter::write(plain(width, height), folder_ / "original");
        JPEGEncoder::write(plain(width, height), scratch() / "result.jpg");
        return request(artifact);
    }
    // Loads and waits for the loader to settle, with both sides of a pair.
    void settle(std::optional<PairRequest> wanted) {
        loader_.load(std::move(wanted));
        ASSERT_TRUE(testing::eventually(
            [&] { return !loader_.loading() && !loader_.waitingForOriginal(); }));
    }

    TemporaryFolder folder_;
    PairLoader loader_;
};

TEST_F(PairLoaderTest, LoadsAnImagePairWithBothSourcesAndKeepsItUntilReplaced) {
    loader_.load(image(300, 200));
    EXPECT_TRUE(loader_.loading());
    ASSERT_TRUE(
        testing::eventually([&] { return !loader_.loading() && !loader_.waitingForOriginal(); }));
    ASSERT_TRUE(loader_.pair());
    EXPECT_EQ(loader_.pair()->pixelSize(), (Size{300, 200}));
    EXPECT_EQ(loader_.pair()->compressed.size(), QSize(300, 200));
    EXPECT_FALSE(loader_.unavailable());
    const auto first = loader_.pair()->id;

    // The second load replaces the first at once; the first neither stores its pair nor ends
    // the loading state of the second. (A copy shown alone a moment before its original, on a
    // busy machine, is no end of loading that counts here.)
    std::vector<bool> loading;
    QObject::connect(&loader_, &PairLoader::changed, [&] {
        if (!loader_.waitingForOriginal())
            loading.push_back(loader_.loading());
    });
    loader_.load(request("result.jpg"));
    loader_.load(image(120, 80));
    EXPECT_EQ(loader_.pair()->id, first);
    ASSERT_TRUE(
        testing::eventually([&] { return !loader_.loading() && !loader_.waitingForOriginal(); }));
    QTest::qWait(50);
    EXPECT_EQ(loader_.pair()->pixelSize(), (Size{120, 80}));
    EXPECT_EQ(loading, (std::vector<bool>{true, true, false}));

    settle(std::nullopt);
    EXPECT_FALSE(loader_.pair());
    EXPECT_FALSE(loader_.unavailable());
}

// The original and the scratch folder on a disk that stops answering, for a photo and a PDF:
// which files to show is asked off the main thread, so the window's loop keeps turning while the
// load waits, and the pair shows once the disk answers.
TEST_F(PairLoaderTest, ADiskThatStopsAnsweringNeverHoldsUpTheWindow) {
    testing::StalledMount share(folder_ / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    PNGWriter::write(plain(300, 200), share.backing() / "photo");
    JPEGEncoder::write(plain(300, 200), share.backing() / "result.jpg");
    writePDF(share.backing() / "document", 2);
    writePDF(share.backing() / "result.pdf", 2);
    // The worker's renderings of a PDF's first page.
    PNGWriter::write(plain(300, 200), share.backing() / "before.png");
    PNGWriter::write(plain(300, 200), share.backing() / "after.png");
    const struct {
        const char* name;
        const char* original;
        const char* artifact;
    } cases[] = {{"a photo", "photo", "result.jpg"}, {"a PDF", "document", "result.pdf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerResult result;
        result.outcome = Outcome::ready;
        result.artifact = c.artifact;
        share.stallLooks(true);
        // Far longer than the bound below: a main thread that waited on the disk would show it.
        testing::StallRelease release(share, 30);
        {
            testing::MainLoopGaps gaps;
            loader_.load(PairRequest{
                share.mount() / c.original, Candidate{share.mount(), result}, 0, {800, 600}});
            EXPECT_FALSE(testing::eventually([&] { return !loader_.loading(); }, 1000));
            EXPECT_LT(gaps.largestSeconds(), 2.0);
            EXPECT_FALSE(release.lifted());
        }
        release.lift();
        ASSERT_TRUE(testing::eventually([&] { return !loader_.loading(); }));
        EXPECT_TRUE(loader_.pair());
    }
}

// The user edits the original after the job: the original side still shows what was
// compressed, the worker's working copy, until that copy is gone.
TEST_F(PairLoaderTest, TheOriginalSideShowsWhatWasCompressed) {
    auto wanted = image(300, 200);
    const auto workingCopy = wanted.candidate.workingCopy(wanted.source);
    std::filesystem::copy_file(folder_ / "original", workingCopy);
    PNGWriter::write(plain(100, 50, 30), folder_ / "original");

    settle(wanted);
    ASSERT_TRUE(loader_.pair());
    EXPECT_EQ(loader_.pair()->pixelSize(), (Size{300, 200}));
    EXPECT_EQ(loader_.pair()->original.pixelColor(10, 10).red(), 200);
    EXPECT_EQ(std::get<LoupeSource::File>(loader_.pair()->originalSource->payload()).path,
              workingCopy);

    std::filesystem::remove(workingCopy);
    std::filesystem::create_symlink(scratch() / "result.jpg", workingCopy);
    settle(wanted);
    ASSERT_TRUE(loader_.pair());
    EXPECT_EQ(loader_.pair()->pixelSize(), (Size{100, 50})) << "only a file of its own counts";
}

TEST_F(PairLoaderTest, SaysSoWhenTheCopyCannotBeShown) {
    static const struct {
        const char* name;
        std::string artifact;
    } cases[] = {
        {"removed", "result.webp"},
        {"outside the folder", "../original"},
        {"not a result", "request.json"},
    };
    auto base = image(64, 64);
    testing::writeFile(scratch() / "request.json", "{}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle(request(c.artifact));
        EXPECT_FALSE(loader_.pair());
        EXPECT_EQ(loader_.unavailable(), QString(PairLoader::unavailableSentence));
    }
    std::filesystem::create_symlink(folder_ / "original", scratch() / "result.png");
    settle(request("result.png"));
    EXPECT_EQ(loader_.unavailable(), QString(PairLoader::unavailableSentence));
    settle(base);
    EXPECT_TRUE(loader_.pair());
    std::filesystem::remove(scratch() / "result.jpg");
    settle(base);
    EXPECT_EQ(loader_.unavailable(), QString(PairLoader::unavailableSentence));
}

TEST_F(PairLoaderTest, ShowsTheWorkersFirstPagesThenRendersOthersOfTheWorkingCopy) {
    writePDF(folder_ / "original", 3);
    writePDF(scratch() / "result.pdf", 2);
    PNGWriter::write(plain(1854, 2400), scratch() / "before.png");
    PNGWriter::write(plain(1854, 2400), scratch() / "after.png");
    QSignalSpy counted(&loader_, &PairLoader::pagesCounted);

    settle(request("result.pdf"));
    ASSERT_TRUE(loader_.pair());
    EXPECT_EQ(loader_.pair()->pixelSize(), (Size{1854, 2400}));
    ASSERT_EQ(counted.count(), 1);
    EXPECT_EQ(counted.at(0).at(0).toInt(), 2);

    settle(request("result.pdf", 1));
    ASSERT_TRUE(loader_.pair());
    EXPECT_EQ(loader_.pair()->original.size(), QSize(463, 600));
    EXPECT_EQ(loader_.pair()->pixelSize(), (Size{1854, 2400}));
    const auto& source = std::get<LoupeSource::PDFPage>(loader_.pair()->originalSource->payload());
    EXPECT_EQ(source.path, folder_ / "original");
    EXPECT_EQ(source.index, 1);

    const auto workingCopy = request("result.pdf").candidate.workingCopy(folder_ / "original");
    writePDF(workingCopy, 2);
    EXPECT_EQ(PairLoader::originalFile(request("result.pdf")), workingCopy);

    std::filesystem::remove(scratch() / "after.png");
    settle(request("result.pdf"));
    EXPECT_EQ(loader_.unavailable(), QString(PairLoader::unavailableSentence));
}

}  // namespace
}  // namespace veltrin
