/*
 * Checks the last gate a JPEG copy passes: a full-frame score against the decoded source, taken by
 * an outside judge program. Cases go from parsing the judge's text, through the verdict and the
 * sentence left in flow.qualityDisclosure, to the score under deadlines and stalls, and end with
 * moving marked files and staging pixels. The reference is either staged beforehand, with the last
 * argument true, or decoded from the working copy on demand. Settings are read when a job starts,
 * so tests that change one for the job restart it afterwards.
 */
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "JPEGJobFixture.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/system/ProcessTable.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// Surrounding white space is accepted, but the number must use up the rest of the text. The nan
// and inf rows read as floating-point values and are still turned away, so a caller never compares
// a limit with them.
TEST(JudgeScoreText, TheWholeTextIsOneFiniteNumber) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> score;
    } cases[] = {
        {"spaces and a line end", "   87.25\n", 87.25},
        {"negative", "-3.5", -3.5},
        {"two numbers", "87.25 90\n", std::nullopt},
        {"nan", "nan\n", std::nullopt},
        {"inf", "inf", std::nullopt},
        {"empty", " \n", std::nullopt},
        {"a word after", "87.25 points", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JPEGFinishing::scoreText(c.text), c.score);
    }
}

using FinalJPEG = testing::JPEGJob;

TEST_F(FinalJPEG, PassesAFaithfulCopyAndRefusesACrudeOneWithTheRejectedSentence) {
    auto faithful = encoded(95, "faithful.jpg");
    auto crude = encoded(10, "crude.jpg");

    // The reference is decoded from the working copy when nobody staged it.
    EXPECT_TRUE(finalJPEGIsValid(job(), flow, faithful, reference, false));
    EXPECT_TRUE(fs::exists(scratch / "jpeg-source.ppm"));
    // The sentence is present although the copy passed, so the return value alone is the verdict.
    EXPECT_EQ(flow.qualityDisclosure, JPEGGlobalQuality::rejected);

    // Cleared so that the next check proves the second call sets the sentence itself. That call
    // can pass true because the first one left jpeg-source.ppm in scratch.
    flow.qualityDisclosure.reset();
    EXPECT_FALSE(finalJPEGIsValid(job(), flow, crude, reference, true));
    EXPECT_EQ(flow.qualityDisclosure, JPEGGlobalQuality::rejected);
    for (const char* name :
         {"global-jpeg-candidate.ppm", "global-jpeg-candidate-srgb.ppm", "global-jpeg-score.txt"})
        EXPECT_FALSE(fs::exists(scratch / name)) << name;
}

TEST_F(FinalJPEG, WithoutAJudgeOnlyALosslessCopyPasses) {
    fs::remove(helpers / "ssimulacra2");
    testing::ScopedVariable noMetric("VELTRIN_SSIMULACRA2", std::nullopt);
    auto copy = encoded(90, "copy.jpg");
    // The mark lets this copy through, not its pixels: the same quality 90 file is refused below
    // once the set is emptied.
    flow.losslessJPEG.insert(copy);
    EXPECT_TRUE(finalJPEGIsValid(job(), flow, copy, reference, false));
    EXPECT_FALSE(flow.qualityDisclosure);

    flow.losslessJPEG.clear();
    EXPECT_FALSE(finalJPEGIsValid(job(), flow, copy, reference, false));
    EXPECT_EQ(flow.qualityDisclosure, JPEGGlobalQuality::unmeasured);
}

// A copy kept for want of a score says why: the job's time ran out, or the check could not run.
TEST_F(FinalJPEG, ACheckTheJobHadNoTimeLeftForSaysTheTimeRanOut) {
    // Staged first, so the check below can pass true and needs no decode of the working copy when
    // no time is left.
    stageReference();
    const auto copy = encoded(90, "copy.jpg");
    testing::ScopedVariable noTime("VELTRIN_TIME_BUDGET", "0");
    restartJob();
    EXPECT_FALSE(finalJPEGIsValid(job(), flow, copy, reference, true));
    EXPECT_EQ(flow.qualityDisclosure, SearchBudget::ranOutOfTime);
    EXPECT_EQ(unmeasuredDisclosure(job()), SearchBudget::ranOutOfTime);
}

TEST_F(FinalJPEG, MeasuresOnlyWhatTheJudgeCanHoldAndOnlyWithThePinnedJudge) {
    struct Case {
        const char* name;
        int width;
        int height;
        // The photograph has 240,000 pixels and the last row 16,000,000. The 7 by 400 row fails on
        // its width alone, as its area is tiny.
        bool measurable;
    } cases[] = {
        {"the photograph", 600, 400, true},
        {"narrower than 8", 7, 400, false},
        {"over the judge's memory", 4000, 4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canMeasureGlobalJPEG(job(), c.width, c.height), c.measurable);
    }
    fs::remove(helpers / "ssimulacra2");
    testing::ScopedVariable noMetric("VELTRIN_SSIMULACRA2", std::nullopt);
    EXPECT_FALSE(canMeasureGlobalJPEG(job(), 600, 400));
}

TEST_F(FinalJPEG, AnUndecodableWorkingCopyIsRefusedWithoutASentence) {
    // The two bytes are a JPEG start marker, so the file opens like a JPEG but holds nothing to
    // decode.
    testing::writeFile(scratch / "source-copy.jpg", "\xFF\xD8 not really");
    EXPECT_FALSE(finalJPEGIsValid(job(), flow, encoded(90, "copy.jpg"), reference, false));
    EXPECT_FALSE(flow.qualityDisclosure);
}

TEST_F(FinalJPEG, HasNoScoreForAnotherSizeOrAPassedDeadline) {
    stageReference();
    auto copy = encoded(90, "copy.jpg");
    auto turned = scratch / "turned.jpg";
    // A quarter turn swaps width and height, so the copy no longer matches the frame of the
    // reference.
    ASSERT_EQ(run("jpegtran", {"-rotate", "90", "-outfile", turned.string(), copy.string()}), 0);
    auto source = scratch / "jpeg-source.ppm";
    // This call must come first: it measures the copy, and the call with an expired deadline
    // further down succeeds only because that score is already known.
    EXPECT_TRUE(globalJPEGScore(job(), flow, copy, source, reference, std::nullopt));
    EXPECT_FALSE(globalJPEGScore(job(), flow, turned, source, reference, std::nullopt));
    // A score already measured costs no time, so only a copy not yet judged meets the deadline.
    EXPECT_TRUE(globalJPEGScore(job(), flow, copy, source, reference, systemClock().now()));
    EXPECT_FALSE(globalJPEGScore(job(), flow, encoded(80, "other.jpg"), source, reference,
                                 systemClock().now()));
}

// A machine busy with other programs may give the judge no processor for longer than the time
// held back for the measurement; the measurement still finishes within the job's budget.
TEST_F(FinalJPEG, AJudgeKeptOffTheProcessorsLongerThanTheMeasurementsTimeStillScores) {
    stageReference();
    const auto copy = encoded(90, "copy.jpg");
    const auto judge = helpers / "ssimulacra2";
    // Polls for a process running the judge's executable, freezes it for one second more than
    // measurementSeconds, then lets it go on. With 6000 tries and 5 ms between them, it looks for
    // at least 30 s before giving up, so the thread ends even if no judge ever starts.
    std::thread busyMachine([&] {
        for (int tries = 0; tries < 6000; ++tries) {
            for (auto pid : ProcessTable::processIDs()) {
                if (ProcessTable::executable(pid) == judge) {
                    kill(pid, SIGSTOP);
                    std::this_thread::sleep_for(
                        std::chrono::duration<double>(JPEGGlobalQuality::measurementSeconds + 1));
                    kill(pid, SIGCONT);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto score =
        globalJPEGScore(job(), flow, copy, scratch / "jpeg-source.ppm", reference, {});
    // The thread must be joined before it goes out of scope, since destroying a joinable thread
    // ends the program. It also uses the local judge path by reference.
    busyMachine.join();
    EXPECT_TRUE(score);
}

TEST_F(FinalJPEG, KeepsTheMeasurementFilesWhenAskedTo) {
    // A job reads its settings once, when it starts.
    testing::ScopedVariable keepScratch("VELTRIN_KEEP_SCRATCH", "");
    restartJob();
    stageReference();
    auto score = globalJPEGScore(job(), flow, encoded(90, "copy.jpg"), scratch / "jpeg-source.ppm",
                                 reference, {});
    EXPECT_TRUE(score);
    // By default these same names are gone after a check, as the test of the faithful and crude
    // copies expects.
    for (const char* name : {"global-jpeg-candidate.ppm", "global-jpeg-score.txt"})
        EXPECT_TRUE(fs::exists(scratch / name)) << name;
}

TEST_F(FinalJPEG, MovesTheLosslessMarkWithTheFile) {
    auto& marked = flow.losslessJPEG;
    auto first = encoded(90, "first.jpg");
    auto taken = encoded(90, "taken.jpg");
    marked = {first, taken};

    // The destination exists, so the move fails. It still drops the mark of the destination, while
    // the source keeps both its mark and its file, which is why the next move can succeed.
    EXPECT_THROW(moveJPEG(flow, first, taken), SystemError);
    EXPECT_EQ(marked, std::set<fs::path>{first});

    moveJPEG(flow, first, scratch / "moved.jpg");
    EXPECT_EQ(marked, std::set<fs::path>{scratch / "moved.jpg"});
    EXPECT_TRUE(fs::exists(scratch / "moved.jpg"));
    EXPECT_FALSE(fs::exists(first));
}

TEST(FullFrameStaging, AGrayReferenceMustBeGray) {
    testing::TemporaryFolder scratch;
    auto pixels = PixelBuffer::make(16, 8, 4, 1);
    // Writes one gray value per pixel with opaque alpha. There are 128 pixels, so the values run
    // from 0 to 254 in steps of two and fit a byte without wrapping.
    for (std::size_t i = 0; i < pixels.bytes.size(); ++i)
        pixels.bytes[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i / 4) * 2);
    auto ppm = scratch / "gray.ppm";
    PPMFile::write(pixels.bytes, 16, 8, ppm);
    globalJPEGPixels(ppm, 16, 8, "", true, scratch / "gray-staged.ppm");
    auto staged = PPMFile::read(scratch / "gray-staged.ppm", 16, 8);
    EXPECT_TRUE(std::ranges::equal(staged.pixels(), pixels.bytes));

    // Byte 81 is the green of pixel 20, whose channels are all 40. Flipping the lowest bit makes
    // it 41, the smallest possible tint, so the gray check has to be exact.
    pixels.bytes[4 * 20 + 1] ^= 1;
    PPMFile::write(pixels.bytes, 16, 8, ppm);
    // Caught by hand because the sentence matters too, and EXPECT_THROW would check only the type.
    try {
        globalJPEGPixels(ppm, 16, 8, "", true, scratch / "tinted.ppm");
        FAIL() << "a tinted gray reference was staged";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.sentence(), "Gray reference decode has unequal channels.");
    }
    EXPECT_FALSE(fs::exists(scratch / "tinted.ppm"));
    // The same tinted pixels are accepted once gray is not demanded. The last call then asks for
    // nine rows from a file of eight, and that is refused whatever the colours.
    globalJPEGPixels(ppm, 16, 8, "", false, scratch / "colour.ppm");
    EXPECT_THROW(globalJPEGPixels(ppm, 16, 9, "", false, scratch / "short.ppm"), VeltrinError);
}

}  // namespace
}  // namespace veltrin
