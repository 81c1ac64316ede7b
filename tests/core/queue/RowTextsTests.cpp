/*
 * Checks the words the queue shows and speaks. Byte counts and percentages come first, since the
 * rows are built from them; then RowPresentation turns a Job into its detail, tag, size, saving
 * and JPEG offer, RowSpeech reads the same facts aloud, and BatchStatus sums up the list. Tests
 * change a job's fields and construct the object again, because the texts belong to the job as it
 * was passed in. Several compare a row with its preview, its console line or the status line,
 * which have to tell the same story.
 */
#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/queue/rows/BatchStatus.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/queue/rows/RowSpeech.h"
#include "VeltrinCore/wording/ByteCount.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {
namespace {

using test_jobs::finished;
using test_jobs::job;
using test_jobs::ready;
using Tag = RowPresentation::Tag;

// Sizes take decimal units: none below the megabyte has a decimal, megabytes have one and
// gigabytes two, with trailing zeros dropped. Rounding can carry into the next unit: 999'500 bytes
// would be 1000 KB and read "1 MB", and 999'960'000 would be 1000.0 MB and read "1 GB".
TEST(ByteCount, FileStyle) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'234'567, "1.2 MB"},
        {5'000'000, "5 MB"},
        {3'100'000, "3.1 MB"},
        {999'960'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'500'000'000, "1.5 GB"},
        {-2'000, "-2 KB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(fileStyleBytes(c.bytes), c.text);
    }
}

// Two sizes that differ never read alike: both take the decimals that tell them apart, in
// one unit, down to the byte; sizes that already differ, or are equal, read as usual.
TEST(ByteCount, TwoSizesThatDifferReadApart) {
    // Decimals are added until the two texts differ: 18'612 and 18'641 are both 18.6 KB with one,
    // so they take two. Trailing zeros still go, which is why 19'000 reads "19 KB" beside "19.4
    // KB". Around a unit's edge both take the larger unit, as with 0.9996 and 1.0004 MB.
    const struct {
        std::int64_t first, second;
        const char* firstText;
        const char* secondText;
    } cases[] = {
        {18'600, 19'400, "18.6 KB", "19.4 KB"},
        {19'400, 19'000, "19.4 KB", "19 KB"},
        {18'612, 18'641, "18.61 KB", "18.64 KB"},
        {18'612, 18'614, "18.612 KB", "18.614 KB"},
        {1'234'567, 1'249'999, "1.23 MB", "1.25 MB"},
        {999'600, 1'000'400, "0.9996 MB", "1.0004 MB"},
        {1'234'567'890, 1'234'567'891, "1.23456789 GB", "1.234567891 GB"},
        {19'400, 20'200, "19 KB", "20 KB"},
        {19'400, 19'400, "19 KB", "19 KB"},
        {900, 990, "900 bytes", "990 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        // The texts come back in the order of the arguments, whichever size is larger.
        const auto [first, second] = fileStyleBytesApart(c.first, c.second);
        EXPECT_EQ(first, c.firstText);
        EXPECT_EQ(second, c.secondText);
    }
}

// A saving has to reach both 256 bytes and 1%: 10'000 to 9'744 saves just 256, one byte less saves
// too little, and 990'001 of 1'000'000 falls short of 1%. The percentage is cut, not rounded, so
// 2.56% reads as 2%. An empty original or result gives no text.
TEST(RowPresentation, Reduction) {
    struct Case {
        std::int64_t original, result;
        std::optional<std::string> text;
    } cases[] = {
        {1000, 700, "−30%"},
        {10'000, 9'744, "−2%"},
        {10'000, 9'745, std::nullopt},
        {1'000'000, 990'000, "−1%"},
        {1'000'000, 990'001, std::nullopt},
        {0, 10, std::nullopt},
        {10, 0, std::nullopt},
        {10, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.original) + " → " + std::to_string(c.result));
        EXPECT_EQ(RowPresentation::reduction(c.original, c.result), c.text);
    }
}

// The message is split at its dots, the parts are trimmed, and the phrases about quality and the
// preserved original are dropped. A sharing copy and its removed Illustrator data are joined into
// one phrase; a message with nothing left gives no note.
TEST(RowPresentation, PlainNote) {
    struct Case {
        const char* message;
        std::optional<std::string> note;
    } cases[] = {
        {"Balanced quality · Sharing copy · Illustrator editing data removed",
         "Sharing copy without Illustrator editing data"},
        {"original preserved", std::nullopt},
        {"Sharing copy · original preserved", "Sharing copy"},
        {"Sharing copy ·  original preserved ", "Sharing copy"},
        {"Veltrin quality · Lossless · original preserved", "Lossless"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(RowPresentation::plainNote(c.message), c.note);
    }
}

TEST(RowPresentation, WaitingAndRunning) {
    auto queued = job("/in/a.png");
    EXPECT_EQ(RowPresentation(queued).detail, "Waiting its turn");
    // The row tells a job held back for lack of room from one that merely waits its turn, though
    // both are queued.
    queued.waitingForSpace = true;
    EXPECT_EQ(RowPresentation(queued).detail, "Waiting for room: save finished copies to continue");

    auto running = job("/in/a.png", JobState::running);
    RowPresentation row(running);
    EXPECT_EQ(row.detail, "Compressing…");
    EXPECT_EQ(row.fraction, std::nullopt);
    // The percentage is cut to 99, so the text does not claim 100% before the job is done; the
    // fraction for the bar keeps its exact value.
    running.progress = 0.997;
    row = RowPresentation(running);
    EXPECT_EQ(row.detail, "Compressing… 99%");
    EXPECT_EQ(row.fraction, 0.997);
}

TEST(RowPresentation, FinishedWithoutACopy) {
    auto kept = job("/in/bright.heic", JobState::unchanged);
    // The "Original kept" opening is replaced by the row's own, and the reason after the dot is
    // carried over.
    kept.detail = "Original kept · a smaller copy would dim its bright HDR highlights";
    RowPresentation row(kept);
    EXPECT_EQ(row.detail, "Kept as it is: a smaller copy would dim its bright HDR highlights");
    EXPECT_EQ(row.tag, Tag::alreadySmall);
    EXPECT_EQ(row.resultSize, std::nullopt);
    // The general sentence gives way to one about the HEIC format, because the untried JPEG copy
    // may still turn out smaller.
    kept.detail = "No smaller copy at this quality.";
    EXPECT_EQ(RowPresentation(kept).detail, "Kept as it is: a HEIC copy would barely be smaller.")
        << "its JPEG copy is not tried yet";

    auto failed = job("/in/a.png", JobState::failed);
    EXPECT_EQ(RowPresentation(failed).detail, "Failed");
    EXPECT_EQ(RowPresentation(failed).tag, Tag::failed);
    // Technical text from the system is not shown to the user; the general sentence for a passing
    // error takes its place.
    failed.detail = "posix_spawn returned 12";
    EXPECT_EQ(RowPresentation(failed).detail, ErrorFallback::transient);
    auto cancelled = job("/in/a.png", JobState::cancelled);
    cancelled.detail = "Original preserved.";
    EXPECT_EQ(RowPresentation(cancelled).detail, "Original preserved.");
    EXPECT_EQ(RowPresentation::text(*RowPresentation(cancelled).tag), "Canceled");
    EXPECT_EQ(RowPresentation(job("/in/a.png", JobState::skipped)).tag, Tag::leftAsIs);
}

TEST(RowPresentation, FinishedWithACopy) {
    // 765'433 of 2'000'000 bytes are saved, 38.27%, shown as 38%. Of the message only "Palette"
    // survives in the detail.
    auto made = finished("a.png", ready("result.png", 2'000'000, 1'234'567,
                                        "Balanced quality · Palette · original preserved"));
    RowPresentation row(made);
    EXPECT_EQ(row.resultSize, "1.2 MB");
    EXPECT_EQ(row.saving, "−38%");
    EXPECT_EQ(row.detail, "from 2 MB · Palette");
    EXPECT_EQ(row.tag, std::nullopt);
    EXPECT_EQ(row.shareOffer, std::nullopt);

    // A saved row takes its size from savedBytes, not from the response: without it there is no
    // size, even though the response knows of 5'000 bytes. The original size of 10'000 in the
    // response then gives the 50%.
    auto saved = job("/in/c.png", JobState::saved);
    saved.response = ready("result.png", 10'000, 5'000);
    EXPECT_EQ(RowPresentation(saved).detail, "Saved");
    EXPECT_EQ(RowPresentation(saved).resultSize, std::nullopt);
    saved.saved = "/in/c-veltrin.png";
    saved.savedBytes = 5'000;
    row = RowPresentation(saved);
    EXPECT_EQ(row.detail, "Saved as c-veltrin.png");
    EXPECT_EQ(row.resultSize, "5 KB");
    EXPECT_EQ(row.saving, "−50%");
}

// A copy asked for in another format may weigh more than its original: its row says so, beside
// the original's size, rather than leave "from" to suggest a smaller copy; saved, it still does.
TEST(RowPresentation, ACopyLargerThanItsOriginalSaysSo) {
    auto photo = finished("p.heic", ready("result.heic", 998'000, 900'000));
    photo.alternatives.emplace(
        Alternative::jpeg,
        AlternativeState::done(test_jobs::candidate(
            "/scratch/p.jpeg", ready("result.jpg", 998'000, 1'000'000, "Balanced quality"))));
    // Picking the slot decides which copy the row describes: the JPEG here, then the HEIC copy
    // below, with the same two copies on hand.
    photo.chosen = PreviewSlot::of(Alternative::jpeg);
    RowPresentation row(photo);
    EXPECT_EQ(row.resultSize, "1 MB");
    EXPECT_EQ(row.saving, std::nullopt);
    EXPECT_EQ(row.detail, "from 998 KB · larger than its original");
    EXPECT_EQ(RowSpeech(photo).summary, "p.heic, 1 MB, from 998 KB, larger than its original");

    photo.chosen = PreviewSlot::result();
    EXPECT_EQ(RowPresentation(photo).detail, "from 998 KB · Re-saved by x265 · quality not checked")
        << "the HEIC copy is smaller";

    photo.state = JobState::saved;
    photo.saved = photo.source.parent_path() / "p-veltrin.jpg";
    // What was written to disk decides once the job is saved: the HEIC copy is still the chosen
    // slot, but the 1'000'000 saved bytes exceed the original's 998'000.
    photo.savedBytes = 1'000'000;
    EXPECT_EQ(RowPresentation(photo).detail, "Saved as p-veltrin.jpg · larger than its original");
    photo.savedBytes = 998'000;
    EXPECT_EQ(RowPresentation(photo).detail, "Saved as p-veltrin.jpg") << "as large, not larger";
}

// A HEIC photo's own copy is a re-save no judge checked: never picked by itself, offered in the
// preview with its saving. The row says what the preview offers, before and after it is picked.
TEST(RowPresentation, AHEICReSaveOnOfferAgreesWithThePreview) {
    auto photo = finished(
        "b.heic", ready("result.heic", 3'000'000, 2'400'000, PlatformWording::heicRecompressed));
    // The choice is copied out of a PreviewChoices that is gone after this line; a reference to it
    // would dangle.
    const auto offered = PreviewChoices(photo, std::nullopt).choices.front();
    ASSERT_TRUE(offered.isSelectable);
    ASSERT_EQ(offered.saving, "−20%");

    RowPresentation row(photo);
    EXPECT_EQ(row.detail,
              "Re-saved by x265: 20% smaller · quality not checked, so pick it in Preview to "
              "save it");
    EXPECT_EQ(row.tag, std::nullopt) << "not already small: a lighter copy is on offer";
    EXPECT_EQ(row.resultSize, std::nullopt) << "nothing is picked to save yet";
    EXPECT_EQ(row.shareOffer, "As JPEG: opens everywhere");

    photo.chosen = PreviewSlot::result();
    row = RowPresentation(photo);
    EXPECT_EQ(row.detail, "from 3 MB · Re-saved by x265 · quality not checked");
    // The row is compared with the choice the preview gave before the pick, so a picked copy
    // cannot change its size or saving on the way.
    EXPECT_EQ(row.resultSize, offered.sizeLabel);
    EXPECT_EQ(row.saving, offered.saving);

    // A re-save under the row's least saving is what "barely smaller" means.
    auto barely = finished("c.heic", ready("result.heic", 3'000, 2'900));
    EXPECT_EQ(RowPresentation(barely).detail,
              "Kept as it is: a HEIC copy would barely be smaller.");
    EXPECT_EQ(RowPresentation(barely).tag, Tag::alreadySmall);
}

// The offer follows the JPEG copy through its states, and is gone once making it has failed or the
// copy is the one the row already describes.
TEST(RowPresentation, JPEGOfferOfAHEICPhoto) {
    auto photo = finished("p.heic", ready("result.heic", 3'000'000, 2'000'000));
    EXPECT_EQ(RowPresentation(photo).shareOffer, "As JPEG: opens everywhere");
    photo.alternatives.emplace(Alternative::jpeg, AlternativeState::running());
    EXPECT_EQ(RowPresentation(photo).shareOffer, "As JPEG: making it…");
    photo.alternatives.at(Alternative::jpeg) = AlternativeState::failed(ErrorFallback::transient);
    EXPECT_EQ(RowPresentation(photo).shareOffer, std::nullopt);

    const auto jpeg = test_jobs::candidate(
        "/scratch/p.jpeg",
        ready("result.jpg", 3'000'000, 1'500'000,
              "Balanced quality · Bright HDR highlights aren't kept in the JPEG"));
    photo.alternatives.at(Alternative::jpeg) = AlternativeState::done(jpeg);
    // Nothing was picked here: a finished JPEG becomes the chosen copy by itself, ahead of the
    // HEIC re-save.
    EXPECT_EQ(RowPresentation(photo).shareOffer, std::nullopt) << "the JPEG copy is chosen";
    // With the HEIC copy picked, the JPEG is an offer again, now with its known size and the part
    // of its message that sets it apart.
    photo.chosen = PreviewSlot::result();
    EXPECT_EQ(RowPresentation(photo).shareOffer,
              "As JPEG 1.5 MB: opens everywhere · Bright HDR highlights aren't kept in the JPEG");
    EXPECT_EQ(RowSpeech(photo).shareOffer,
              "Show the JPEG copy of p.heic, 1.5 MB, which opens everywhere");
}

// A search in the file's own format says nothing of a copy in another one: while that copy is
// untried the row speaks of the file's own format only; once it has been tried for good, the
// usual words hold.
TEST(RowPresentation, AlreadyLightOnlyOnceEveryOfferedFormatWasTried) {
    // These are the two sentences the table chooses between: one speaks for HEIC alone, the other
    // says the file is light whatever the format.
    const std::string heicOnly = "Kept as it is: a HEIC copy would barely be smaller.";
    const std::string light = RowPresentation::alreadyLight;
    // Only a final failure of the JPEG copy closes the matter. A copy that is unasked, under way,
    // refused for room, or stopped by its time limit leaves the question open. The second argument
    // of failed is that time mark, and the last case shows that words about time do not replace
    // it.
    struct Case {
        const char* name;
        std::optional<AlternativeState> jpeg;
        std::string detail;
    } cases[] = {
        {"never asked for", std::nullopt, heicOnly},
        {"queued", AlternativeState::queued(), heicOnly},
        {"being made", AlternativeState::running(), heicOnly},
        {"no room yet", AlternativeState::failed(ScratchBudget::notMadeYet), heicOnly},
        {"worth another try", AlternativeState::failed(ErrorFallback::transient), heicOnly},
        // Whether its time ran out is the worker's mark, not the words of its sentence.
        {"stopped by its time limit", AlternativeState::failed("Stopped.", true), heicOnly},
        {"tried for good", AlternativeState::failed("No smaller copy at this quality."), light},
        {"tried for good, in words of time",
         AlternativeState::failed(
             "Original kept · time ran out before a JPEG copy met Veltrin's quality limit"),
         light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto photo = job("/in/p.heic", JobState::unchanged);
        photo.detail = Level::keptMessage;
        if (c.jpeg)
            photo.alternatives.emplace(Alternative::jpeg, *c.jpeg);
        const RowPresentation row(photo);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.tag, Tag::alreadySmall);
    }

    // The same rule holds for PNG, whose other format is WebP, while a JPEG has no other format to
    // wait for and gets the general sentence at once.
    auto screenshot = job("/in/s.png", JobState::unchanged);
    EXPECT_EQ(RowPresentation(screenshot).detail,
              "Kept as it is: a PNG copy would barely be smaller.")
        << "its WebP copy is on offer";
    EXPECT_EQ(RowPresentation(job("/in/j.jpg", JobState::unchanged)).detail, light)
        << "nothing else is on offer";
}

// Running out of time says nothing of whether a file is small: it was not judged. Its outcome is a
// problem everywhere: its row and its line without a display say once that it was left as it is
// and why, its spoken result and the status line of a list of it say it was left, and the bird
// is concerned.
TEST(RowPresentation, AFileWhoseTimeRanOutIsNotAlreadySmall) {
    // In the last case the shown text drops "Original kept" and starts the remaining reason with a
    // capital, as it opens the row.
    const struct {
        const char* source;
        std::string detail;
        const char* shown;
    } cases[] = {
        {"/in/photo.jpg", std::string(SearchBudget::ranOutOfTime),
         "Ran out of time to check a smaller copy"},
        {"/in/bomb.pdf", std::string(SearchBudget::ranOutOfTime),
         "Ran out of time to check a smaller copy"},
        {"/in/photo.webp",
         "Original kept · time ran out before a WebP copy met Veltrin's quality limit",
         "Time ran out before a WebP copy met Veltrin's quality limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto timedOut = job(c.source, JobState::unchanged);
        timedOut.detail = c.detail;
        timedOut.response = WorkerResult(Outcome::unchanged, c.detail, 1'000, 1'000);
        // The job is unchanged and its sizes are equal, so this mark is what makes it a problem
        // instead of an already small file.
        timedOut.response->timeRanOut = true;
        EXPECT_EQ(timedOut.outcome(), FileOutcome::problem);
        const RowPresentation row(timedOut);
        EXPECT_EQ(row.tag, Tag::leftAsIs);
        EXPECT_EQ(row.detail, c.shown);
        // The console line adds the tag and a full stop to the row's detail, so the reason is told
        // once and in the same words.
        EXPECT_EQ(ConsoleReport::sentence(timedOut.source.filename(), timedOut),
                  timedOut.source.filename().string() + ": Left as is · " + c.shown + ".");
        EXPECT_EQ(RowSpeech(timedOut).result, "Left as is");
        EXPECT_EQ(BatchStatus({timedOut}).line, "No lighter copy this time · 1 left as it is");
        const auto light = job("/in/light.jpg", JobState::unchanged);
        // Beside a problem, the file that is merely light is counted as left too, which makes two;
        // the cheerful line for light files is kept for lists without a problem.
        EXPECT_EQ(BatchStatus({light, timedOut}).line,
                  "No lighter copies this time · 2 left as they are");
    }
}

// The result's mark decides a time-out, never the sentence's words: reworded, the sentence still
// tells a problem, and a kept original without the mark is already small.
TEST(RowPresentation, ATimeOutIsTheResultsMarkNotItsWords) {
    const struct {
        const char* what;
        std::string message;
        bool timeRanOut;
        FileOutcome outcome;
    } cases[] = {
        {"a reworded time sentence", "Original kept · the clock stopped this one", true,
         FileOutcome::problem},
        {"a kept original without the mark", Level::keptMessage, false, FileOutcome::alreadySmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto kept = job("/in/photo.jpg", JobState::unchanged);
        kept.detail = c.message;
        kept.response = WorkerResult(Outcome::unchanged, c.message, 1'000, 1'000);
        // The mark is set apart from the message, so that each case can pair words and mark in a
        // way that would mislead a check of the words.
        kept.response->timeRanOut = c.timeRanOut;
        EXPECT_EQ(kept.outcome(), c.outcome);
    }
}

// The JPEG offer's tooltip says the copy is larger than the HEIC only once it is known to be.
TEST(RowPresentation, JPEGOfferHelpSaysWhatIsKnown) {
    const std::string purpose = "Make a JPEG copy that opens on any computer, phone or website.";
    auto photo = finished("p.heic", ready("result.heic", 3'000'000, 2'000'000));
    // With the HEIC copy picked, a finished JPEG remains an offer and does not become the row's
    // own copy.
    photo.chosen = PreviewSlot::result();
    EXPECT_EQ(RowPresentation::shareOfferHelp(photo), purpose) << "not made yet";
    auto madeOf = [](std::int64_t bytes) {
        return AlternativeState::done(
            test_jobs::candidate("/scratch/p.jpeg", ready("result.jpg", 3'000'000, bytes)));
    };
    // 807'000 bytes is below both the original and the HEIC copy, so nothing is said of size; the
    // 3'400'000 below exceeds both.
    photo.alternatives.insert_or_assign(Alternative::jpeg, madeOf(807'000));
    EXPECT_EQ(RowPresentation::shareOfferHelp(photo), purpose) << "smaller than the HEIC";
    photo.alternatives.insert_or_assign(Alternative::jpeg, madeOf(3'400'000));
    EXPECT_EQ(RowPresentation::shareOfferHelp(photo),
              purpose + " It is usually larger than the HEIC.");
}

TEST(RowSpeech, ReadsTheRow) {
    auto made = finished("a.png", ready("result.png", 2'000'000, 1'234'567, "Palette"));
    RowSpeech speech(made);
    // The saving is spoken in words, as a minus sign and a percent sign may be read badly or
    // skipped.
    EXPECT_EQ(speech.result, "1.2 MB, 38 percent smaller");
    EXPECT_EQ(speech.summary, "a.png, 1.2 MB, 38 percent smaller, from 2 MB, Palette");
    EXPECT_EQ(speech.save, "Save a.png as a-veltrin.png next to the original");
    EXPECT_EQ(speech.showCopy, "Show the saved copy of a.png in the file manager");
    EXPECT_EQ(speech.remove, "Remove a.png from the list");
    EXPECT_EQ(speech.preview, "Preview a.png");
    EXPECT_EQ(speech.cancel, "Cancel a.png");

    auto light = job("/in/b.heic", JobState::unchanged);
    speech = RowSpeech(light);
    EXPECT_EQ(speech.summary,
              "b.heic, Already small, Kept as it is: a HEIC copy would barely be smaller.");
    // Without a copy there is no target name to speak, so only the source is named.
    EXPECT_EQ(speech.save, "Save b.heic");
    EXPECT_EQ(speech.shareOffer, "Make a JPEG copy of b.heic that opens everywhere");
    EXPECT_EQ(RowSpeech::spokenSaving("−37%"), "37 percent smaller");
    // Text that is not a percentage passes through unchanged.
    EXPECT_EQ(RowSpeech::spokenSaving("less"), "less");
}

// A copy whose original lies where Save must ask for a folder (one the system empties, or one
// that cannot be written) goes to the folder chosen under the original's own name: every text
// that names where Save writes says so, and a saved row names the folder it went to.
TEST(RowSpeech, SaysWhereSaveReallyPutsTheCopy) {
    // Next to its original a copy needs the "-veltrin" ending to keep the two apart; in a chosen
    // folder it takes the original's own name. The extension is the artifact's in both cases, so
    // the .mov is saved as .mp4.
    const struct {
        const char* source;
        bool beside;
        const char* save;
        const char* line;
        const char* hint;
    } cases[] = {
        {"/in/a.png", true, "Save a.png as a-veltrin.png next to the original",
         "Saves as a-veltrin.png next to the original",
         "Saves a-veltrin.png next to the original. Nothing is replaced."},
        {"/tmp/VID_20240601_181500.mov", false,
         "Save VID_20240601_181500.mov as VID_20240601_181500.mp4 in a folder you choose",
         "Saves as VID_20240601_181500.mp4 in a folder you choose",
         "Saves VID_20240601_181500.mp4 in a folder you choose. Nothing is replaced."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The first case needs a PNG artifact and the second a video one, and the flag happens to
        // tell them apart.
        const auto artifact = std::string(c.beside ? "result.png" : "result.mp4");
        auto made = job(c.source, JobState::ready);
        made.scratch = "/scratch/1";
        made.response = ready(artifact, 2'000'000, 1'000'000);
        made.savesBesideOriginal = c.beside;
        EXPECT_EQ(RowSpeech(made).save, c.save);
        const PreviewChoices choices(made, std::nullopt);
        ASSERT_TRUE(choices.savesAs.has_value());
        EXPECT_EQ(choices.savesAs->line(), c.line);
        EXPECT_EQ(SaveHint::one(choices.savesAs), c.hint);
    }

    // The source lies in "/in", so a copy saved there needs no folder. Elsewhere only the last
    // folder is named, "saved" and not its full path, and a copy at the root names "/" itself.
    const struct {
        const char* saved;
        const char* detail;
    } savedCases[] = {
        {"/in/thumb-wine-veltrin.jpg", "Saved as thumb-wine-veltrin.jpg"},
        {"/home/me/saved/thumb-wine.jpg", "Saved as thumb-wine.jpg in saved"},
        {"/thumb-wine.jpg", "Saved as thumb-wine.jpg in /"},
    };
    for (const auto& c : savedCases) {
        SCOPED_TRACE(c.saved);
        auto saved = job("/in/thumb-wine.jpg", JobState::saved);
        saved.saved = c.saved;
        EXPECT_EQ(RowPresentation(saved).detail, c.detail);
        // No saved size is set, so the summary has just the file's name and the detail.
        EXPECT_EQ(RowSpeech(saved).summary, std::string("thumb-wine.jpg, ") + c.detail);
    }
}

TEST(BatchStatus, WhileCompressing) {
    EXPECT_EQ(BatchStatus({}).line, std::nullopt);
    // Three jobs are done, two run and five wait. The line numbers the running ones after the
    // finished ones, so they are the 4th and 5th of 10.
    std::vector<Job> jobs;
    for (int i = 0; i < 10; ++i)
        jobs.push_back(job("/in/" + std::to_string(i) + ".png", i < 3   ? JobState::ready
                                                                : i < 5 ? JobState::running
                                                                        : JobState::queued));
    EXPECT_EQ(BatchStatus(jobs).line, "Compressing 4–5 of 10");
    // Now two are done and two run, which gives 3–4. The time estimate needs finished jobs with
    // known seconds: 20 and 27.5 average 23.75.
    jobs[2].state = JobState::running;
    jobs[3].state = JobState::queued;
    jobs[0].balancedSeconds = 20;
    jobs[1].balancedSeconds = 27.5;
    EXPECT_EQ(BatchStatus(jobs).line, "Compressing 3–4 of 10 · about 2 min left")
        << "8 pending over 2 lanes at 23.75 s each: 95 s";
    jobs[2].state = JobState::ready;
    jobs[3].state = JobState::running;
    jobs[0].balancedSeconds = 40;
    jobs[1].balancedSeconds = 20;
    // A failed job counts as done, so three are behind the two running ones. The known times
    // average 30 s, and seven jobs over two lanes make 105 s, which also reads as about 2 min.
    jobs[2].state = JobState::failed;
    EXPECT_EQ(BatchStatus(jobs).line, "Compressing 4–5 of 10 · about 2 min left");
    EXPECT_TRUE(std::holds_alternative<BatchStatus::Compressing>(*BatchStatus(jobs).phase));

    // Clearing the times removes the estimate, and one job left to run gives a single number in
    // place of a range.
    for (auto& each : jobs) {
        each.state = JobState::ready;
        each.balancedSeconds = std::nullopt;
    }
    jobs[9].state = JobState::running;
    EXPECT_EQ(BatchStatus(jobs).line, "Compressing 10 of 10");
    jobs[9].state = JobState::queued;
    // With nothing running and the last job held back for room, the line says what the user can do
    // rather than how far the work is.
    jobs[9].waitingForSpace = true;
    EXPECT_EQ(BatchStatus(jobs).line,
              "9 of 10 done · waiting for room: save finished copies to continue");
    EXPECT_EQ(BatchStatus(jobs).spokenLine, BatchStatus(jobs).line);
}

// The two ready copies save 2'000'000 and 1'100'000 bytes of 7'380'000, which is 3.1 MB and 42%.
// The saved file's 2 MB is not part of that sum, and the failed job appears as left as it is.
TEST(BatchStatus, OnceSettled) {
    auto a = finished("a.png", ready("result.png", 4'000'000, 2'000'000));
    auto b = finished("b.png", ready("result.png", 3'380'000, 2'280'000));
    auto saved = job("/in/c.png", JobState::saved);
    saved.response = ready("result.png", 5'000'000, 3'000'000);
    saved.savedBytes = 3'000'000;
    auto failed = job("/in/d.png", JobState::failed);
    BatchStatus status({a, b, saved, failed});
    EXPECT_EQ(status.line,
              "2 copies ready to save · 3.1 MB lighter (−42%) · 1 saved · 1 left as it is");
    EXPECT_TRUE(std::holds_alternative<BatchStatus::ReadyToSave>(*status.phase));

    auto saved2 = saved, saved3 = saved;
    // A saved job whose size is unknown still counts as a copy but adds nothing to the saving:
    // three copies, and twice 2 MB.
    saved3.savedBytes = std::nullopt;
    EXPECT_EQ(BatchStatus({saved, saved2, saved3}).line, "Saved 3 copies · 4 MB lighter");

    const auto light = job("/in/e.png", JobState::unchanged);
    status = BatchStatus({light});
    EXPECT_EQ(status.line, "This file is already traveling light. Nothing worth trimming.");
    EXPECT_EQ(status.spokenLine, "Nothing lighter to save for this file");
    EXPECT_EQ(BatchStatus({light, light}).spokenLine, "Nothing lighter to save for these files");
    EXPECT_EQ(BatchStatus({failed}).line, "No lighter copy this time · 1 left as it is");
    // The light file is counted among those left as they are once a failed one stands beside it,
    // so the three make one number.
    EXPECT_EQ(BatchStatus({failed, light, failed}).line,
              "No lighter copies this time · 3 left as they are");
    EXPECT_TRUE(std::holds_alternative<BatchStatus::Done>(*BatchStatus({failed}).phase));
}

// A HEIC whose re-save no judge checked is on offer in its preview: the status line counts it
// as a copy to check there, never as a file left as it is.
TEST(BatchStatus, AnUncheckedCopyOnOfferIsNotLeftAsItIs) {
    // The copy would save 600 KB, but it stays out of the lighter total until it is picked: beside
    // the PNG, only the PNG's 2 MB and 50% are told.
    const auto heic = finished(
        "h.heic", ready("result.heic", 3'000'000, 2'400'000, PlatformWording::heicRecompressed));
    const auto png = finished("a.png", ready("result.png", 4'000'000, 2'000'000));
    auto saved = job("/in/c.png", JobState::saved);
    saved.response = ready("result.png", 5'000'000, 3'000'000);
    saved.savedBytes = 3'000'000;
    const auto failed = job("/in/d.png", JobState::failed);
    const struct {
        const char* name;
        std::vector<Job> jobs;
        const char* line;
    } cases[] = {
        {"alone", {heic}, "1 copy to check in Preview"},
        {"beside a failed file",
         {heic, failed, heic},
         "2 copies to check in Preview · 1 left as it is"},
        {"beside a copy ready",
         {png, heic, failed},
         "1 copy ready to save · 2 MB lighter (−50%) · 1 copy to check in Preview · 1 left as it "
         "is"},
        {"beside a saved copy",
         {saved, heic},
         "Saved 1 copy · 2 MB lighter · 1 copy to check in Preview"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BatchStatus(c.jobs).line, c.line);
    }
    // Picking the copy is the only change, and it moves the same file from "to check" to "ready to
    // save" with its 20%.
    auto picked = heic;
    picked.chosen = PreviewSlot::result();
    EXPECT_EQ(BatchStatus({picked}).line, "1 copy ready to save · 600 KB lighter (−20%)");
}

// The outcome does not ask for the row's least saving: 9 bytes to 5 is lighter, although a row
// would show no percentage for it. Saved and unchanged jobs get their outcome here from the state
// alone, as they have no response.
TEST(JobOutcome, ForTheMascot) {
    EXPECT_EQ(job("/in/a.png").outcome(), FileOutcome::pending);
    EXPECT_EQ(job("/in/a.png", JobState::skipped).outcome(), FileOutcome::problem);
    EXPECT_EQ(job("/in/a.png", JobState::cancelled).outcome(), FileOutcome::canceled);
    EXPECT_EQ(job("/in/a.png", JobState::saved).outcome(), FileOutcome::lighter);
    EXPECT_EQ(job("/in/a.png", JobState::unchanged).outcome(), FileOutcome::alreadySmall);
    EXPECT_EQ(finished("a.png", ready("result.png", 9, 5)).outcome(), FileOutcome::lighter);
}

}  // namespace
}  // namespace veltrin
