/*
 * Checks what the comparison preview offers for a job: the copies it lists, the one that shows,
 * the name it would be saved under, and the note or progress text beside it. The tests build a Job
 * with the helpers of QueueJobs.h, set its alternatives by hand, and construct PreviewChoices from
 * that job and the slot asked for, or nullopt when none was. A changed job needs a new
 * PreviewChoices before the next check. The SaveHint tests at the end cover the sentences that
 * tell where Save and Save All write.
 */
#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

using test_jobs::candidate;
using test_jobs::finished;
using test_jobs::ready;
using Choice = PreviewChoices::Choice;

// These slots serve both as the slot asked for, in the constructor's second argument, and as the
// slot expected in a Choice.
const PreviewSlot webpSlot = PreviewSlot::of(Alternative::webp);
const PreviewSlot jpegSlot = PreviewSlot::of(Alternative::jpeg);

TEST(PreviewChoices, APNGThatNeverAskedForWebP) {
    const auto job = finished("a.png", ready("result.png", 10'000, 9'800, "Palette"));
    const PreviewChoices choices(job, std::nullopt);
    // 9'800 bytes round to "10 KB", and the 200 bytes saved of 10'000 are stated as 2%. The two
    // booleans of a Choice differ: the first says the copy can be shown now, the last that a click
    // may ask for it to be made.
    EXPECT_EQ(
        choices.choices,
        (std::vector<Choice>{{PreviewSlot::result(), "Veltrin", "10 KB", true, "−2%", false},
                             {webpSlot, "As WebP", "Click to try", false, std::nullopt, true}}));
    // With no slot asked for, a PNG's own copy shows by itself, unlike the HEIC re-save further
    // down.
    EXPECT_EQ(choices.showing, PreviewSlot::result());
    EXPECT_EQ(choices.savesAs, (SaveTarget{"a-veltrin.png", true}));
    EXPECT_EQ(choices.note, "Palette");
    EXPECT_EQ(choices.showingTitle(), "Veltrin");
    EXPECT_TRUE(choices.offersACopy());
}

// The WebP copy is measured against the Veltrin copy, not the original: 6'000 against 6'000 is no
// gain, although both are 40% lighter than the source.
TEST(PreviewChoices, AWebPCopyOnlyWhenLighter) {
    auto job = finished("a.png", ready("result.png", 10'000, 6'000));
    job.response->pngRoute = PNGRoute::palette;
    job.alternatives.emplace(
        Alternative::webp,
        AlternativeState::done(candidate("/scratch/a.webp", ready("result.webp", 10'000, 6'000))));
    // Tried and no lighter: the button stays and says so, never shown, saved or asked again.
    const PreviewChoices heavier(job, webpSlot);
    ASSERT_EQ(heavier.choices.size(), 2u);
    EXPECT_EQ(heavier.choices[1],
              (Choice{webpSlot, "As WebP", "WebP copy came out no smaller than the Veltrin copy.",
                      false, std::nullopt, false}));
    EXPECT_EQ(heavier.showing, PreviewSlot::result());

    // The key is already in the map, where emplace would leave the old state, so the state is
    // assigned through at().
    job.alternatives.at(Alternative::webp) = AlternativeState::done(
        candidate("/scratch/a.webp", ready("result.webp", 10'000, 4'000, "")));
    const PreviewChoices choices(job, webpSlot);
    ASSERT_EQ(choices.choices.size(), 2u);
    EXPECT_TRUE(choices.choices[1].isSelectable);
    // The saving shown is still counted from the original: 10'000 to 4'000 is 60%, where the
    // 6'000-byte Veltrin copy would give 33%.
    EXPECT_EQ(choices.choices[1].saving, "−60%");
    EXPECT_EQ(choices.showing, webpSlot);
    EXPECT_EQ(choices.savesAs, (SaveTarget{"a-veltrin.webp", true}));
    // The WebP copy carries an empty message, and an empty message gives no note at all rather
    // than an empty one.
    EXPECT_EQ(choices.note, std::nullopt);
}

// A HEIC's own copy can be selected but does not show by itself, so nothing shows and there is no
// save target until a slot is asked for or a JPEG has been made.
TEST(PreviewChoices, AHEICReSaveShowsOnlyWhenAskedFor) {
    auto job = finished("p.heic", ready("result.heic", 10'000, 8'000));
    PreviewChoices choices(job, std::nullopt);
    ASSERT_EQ(choices.choices.size(), 2u);
    EXPECT_TRUE(choices.choices[0].isSelectable);
    EXPECT_EQ(choices.choices[1].sizeLabel, "Opens everywhere · click to try");
    EXPECT_EQ(choices.showing, std::nullopt);
    EXPECT_EQ(choices.savesAs, std::nullopt);
    EXPECT_EQ(PreviewChoices(job, PreviewSlot::result()).showing, PreviewSlot::result());

    // The JPEG is larger than the original, 12'000 against 10'000. It still shows and can be
    // saved, because it was asked for as another format; it only has no saving to state.
    job.alternatives.emplace(
        Alternative::jpeg,
        AlternativeState::done(candidate("/scratch/p.jpeg", ready("result.jpg", 10'000, 12'000))));
    choices = PreviewChoices(job, std::nullopt);
    EXPECT_EQ(choices.showing, jpegSlot);
    EXPECT_EQ(choices.choices[1].saving, std::nullopt);
    // The extension comes from the artifact "result.jpg", not from the scratch folder, which is
    // named "p.jpeg".
    EXPECT_EQ(choices.savesAs, (SaveTarget{"p-veltrin.jpg", true}));
}

// The note under the comparison reads as the row does: what sets this copy apart, never the
// words every copy shares.
TEST(PreviewChoices, TheNoteSaysWhatSetsTheCopyApart) {
    struct Case {
        const char* source;
        const char* artifact;
        const char* message;
        std::optional<std::string> note;
    } cases[] = {
        {"a.png", "result.png", "Veltrin quality · original preserved", std::nullopt},
        {"a.png", "result.jpg",
         "JPEG copy · opens everywhere · Veltrin quality · original preserved",
         "JPEG copy · opens everywhere"},
        {"a.mp4", "result.mp4", "Share copy · 720p (was 1080p) · original preserved",
         "Share copy · 720p (was 1080p)"},
        {"a.heic", "result.heic", PlatformWording::heicRecompressed,
         "Re-saved by x265 · quality not checked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.artifact);
        const auto job = finished(c.source, ready(c.artifact, 10'000, 6'000, c.message));
        // The result slot is asked for by name because the HEIC case would otherwise show no copy
        // for the note to describe.
        EXPECT_EQ(PreviewChoices(job, PreviewSlot::result()).note, c.note);
    }
}

// A copy on its way cannot be asked for again. A failed one can be only where another try may
// help, for want of room or after a passing error; a failure that lies in the file itself stays
// final.
TEST(PreviewChoices, StatesOfARequestedCopy) {
    auto job = finished("p.heic", ready("result.heic", 10'000, 8'000));
    struct Case {
        AlternativeState state;
        std::string label;
        bool requestable;
    } cases[] = {
        {AlternativeState::queued(), "Queued", false},
        {AlternativeState::running(), "Making it…", false},
        {AlternativeState::failed(ScratchBudget::notMadeYet), ScratchBudget::notMadeYet, true},
        {AlternativeState::failed(ErrorFallback::transient), ErrorFallback::transient, true},
        {AlternativeState::failed("This file is empty."), "This file is empty.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The same job serves each case, so the state has to overwrite the one before; emplace
        // would keep "Queued" for the whole loop.
        job.alternatives.insert_or_assign(Alternative::jpeg, c.state);
        const PreviewChoices choices(job, jpegSlot);
        EXPECT_EQ(choices.choices[1],
                  (Choice{jpegSlot, "As JPEG", c.label, false, std::nullopt, c.requestable}));
        // The JPEG was asked for and the HEIC copy is ready, yet the preview does not fall back to
        // the HEIC copy, which nobody picked.
        EXPECT_EQ(choices.showing, std::nullopt) << "a copy that is not made is not shown";
    }
}

// Another copy is made from the original: while the engine last found the original away, no
// button or row offers to make one, and the button says what would let it be made. A copy made
// already stays on show.
TEST(PreviewChoices, NoCopyIsOfferedWhileTheOriginalIsAway) {
    auto photo = finished("p.heic", ready("result.heic", 10'000, 8'000));
    // A missing or unreadable original overrides both the usual offer and the retry after a
    // refusal for room. A final failure keeps its own sentence, since bringing the original back
    // would not change it.
    const struct {
        const char* name;
        std::optional<AlternativeState> jpeg;
        SourceStanding original;
        std::string label;
        bool requestable;
        std::optional<std::string> rowOffer;
    } cases[] = {
        {"never asked for, the original there", std::nullopt, SourceStanding::asRead,
         "Opens everywhere · click to try", true, "As JPEG: opens everywhere"},
        {"never asked for, the original gone", std::nullopt, SourceStanding::missing,
         Refusals::originalMissingOffer, false, std::nullopt},
        {"never asked for, the original unreadable", std::nullopt, SourceStanding::unreadable,
         Refusals::originalUnreadableOffer, false, std::nullopt},
        {"refused for room, the original gone", AlternativeState::failed(ScratchBudget::notMadeYet),
         SourceStanding::missing, Refusals::originalMissingOffer, false, std::nullopt},
        {"failed for good, the original gone", AlternativeState::failed("This file is empty."),
         SourceStanding::missing, "This file is empty.", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without clearing, the last case would keep the state of the one before it, because
        // emplace does not replace an existing entry.
        photo.alternatives.clear();
        if (c.jpeg)
            photo.alternatives.emplace(Alternative::jpeg, *c.jpeg);
        photo.sourceStanding = c.original;
        EXPECT_EQ(PreviewChoices(photo, std::nullopt).choices.at(1),
                  (Choice{jpegSlot, "As JPEG", c.label, false, std::nullopt, c.requestable}));
        // The row has to agree with the preview: it makes its offer only in the case where the
        // button can be clicked.
        EXPECT_EQ(RowPresentation(photo).shareOffer, c.rowOffer);
    }
}

// While nothing shows and a copy is on its way, the comparison area says which copy and how far
// it is, instead of asking to pick an option.
TEST(PreviewChoices, SaysWhatIsBeingMadeWhileNothingShows) {
    using Making = PreviewChoices::Making;
    // An unchanged job has no copy of its own, so nothing can show and the progress text gets its
    // chance.
    auto photo = test_jobs::job("/in/p.heic", JobState::unchanged);
    EXPECT_EQ(PreviewChoices(photo, jpegSlot).making, std::nullopt) << "never asked for";
    photo.alternatives.emplace(Alternative::jpeg, AlternativeState::queued());
    EXPECT_EQ(PreviewChoices(photo, jpegSlot).making,
              (Making{"Waiting to make the JPEG copy…", std::nullopt}));
    photo.alternatives.at(Alternative::jpeg) = AlternativeState::running();
    // The text follows the state of the alternative, not the slot asked for: it appears with
    // nullopt as well.
    EXPECT_EQ(PreviewChoices(photo, std::nullopt).making,
              (Making{"Making the JPEG copy…", std::nullopt}));
    photo.alternatives.at(Alternative::jpeg) = AlternativeState::running(0.4);
    EXPECT_EQ(PreviewChoices(photo, jpegSlot).making, (Making{"Making the JPEG copy…", 0.4}));
    // A fraction that has reached the ceiling tells nothing more about the time left, so it is
    // dropped and only the words remain.
    photo.alternatives.at(Alternative::jpeg) =
        AlternativeState::running(WorkEstimate::elapsedShareCeiling);
    EXPECT_EQ(PreviewChoices(photo, jpegSlot).making,
              (Making{"Making the JPEG copy…", std::nullopt}))
        << "past its expected seconds";
    photo.alternatives.at(Alternative::jpeg) = AlternativeState::failed("This file is empty.");
    EXPECT_EQ(PreviewChoices(photo, jpegSlot).making, std::nullopt);

    // Here the PNG's own copy is ready and shows, so the running WebP copy gets no progress text.
    auto screenshot = finished("s.png", ready("result.png", 10'000, 8'000));
    screenshot.alternatives.emplace(Alternative::webp, AlternativeState::running(0.4));
    const PreviewChoices showing(screenshot, std::nullopt);
    EXPECT_EQ(showing.showing, PreviewSlot::result());
    EXPECT_EQ(showing.making, std::nullopt) << "the main copy shows meanwhile";
}

// An unchanged file keeps its "Veltrin" entry, which says why there is nothing to select, while a
// failed job lists no choices whatever.
TEST(PreviewChoices, WithoutACopy) {
    auto kept = test_jobs::job("/in/a.png", JobState::unchanged);
    PreviewChoices choices(kept, std::nullopt);
    // This must stop the test on an empty list, as the next check indexes the first element.
    ASSERT_FALSE(choices.choices.empty());
    EXPECT_EQ(choices.choices[0], (Choice{PreviewSlot::result(), "Veltrin", "No smaller copy",
                                          false, std::nullopt, false}));
    EXPECT_FALSE(choices.offersACopy());
    EXPECT_EQ(choices.showing, std::nullopt);
    EXPECT_EQ(choices.note, std::nullopt);

    choices = PreviewChoices(test_jobs::job("/in/b.png", JobState::failed), std::nullopt);
    EXPECT_TRUE(choices.choices.empty());
    EXPECT_EQ(choices.showingTitle(), std::nullopt);
}

// The title and extension follow the copy, not the source: a .mov whose artifact is an .mp4 is
// saved as .mp4.
TEST(PreviewChoices, AVideoCopyIsAShareCopy) {
    const auto video = finished("clip.mov", ready("result.mp4", 10'000'000, 4'000'000, ""));
    const PreviewChoices choices(video, std::nullopt);
    EXPECT_EQ(choices.showingTitle(), "Share copy");
    EXPECT_EQ(choices.savesAs, (SaveTarget{"clip-veltrin.mp4", true}));
}

TEST(SaveHint, Texts) {
    EXPECT_EQ(SaveHint::one(std::nullopt),
              "Saves a copy next to the original. Nothing is replaced.");
    // The second field of SaveTarget says that the copy goes next to its original.
    EXPECT_EQ(SaveHint::one(SaveTarget{"a-veltrin.png", true}),
              "Saves a-veltrin.png next to the original. Nothing is replaced.");
}

// Save All tells where its copies really go: a copy whose original lies in a folder the system
// empties, or one Veltrin cannot write, goes to the folder the command asks for.
TEST(SaveHint, SaveAllSaysWhereItsCopiesGo) {
    // Each flag in beside stands for one job. A uniform list reads "each copy", a mixed one gives
    // both counts: true, false, true makes 2 next to their originals and 1 in a chosen folder,
    // while the name gives the total of 3 and the 1.
    const struct {
        std::vector<bool> beside;
        const char* help;
        const char* name;
    } cases[] = {
        {{true, true},
         "Saves each copy next to its original. Nothing is replaced.",
         "Save all 2 copies next to their originals"},
        {{true, false, true},
         "Saves 2 copies next to their originals and 1 in a folder you choose. Nothing is "
         "replaced.",
         "Save all 3 copies, 1 in a folder you choose"},
        {{false, true, false},
         "Saves 1 copy next to its original and 2 in a folder you choose. Nothing is replaced.",
         "Save all 3 copies, 2 in a folder you choose"},
        {{false, false},
         "Saves each copy in a folder you choose. Nothing is replaced.",
         "Save all 2 copies in a folder you choose"},
        {{false},
         "Saves each copy in a folder you choose. Nothing is replaced.",
         "Save the copy in a folder you choose"},
        {{true},
         "Saves each copy next to its original. Nothing is replaced.",
         "Save the copy next to its original"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Job> savable;
        for (const bool beside : c.beside) {
            // The jobs are alike down to their path, so only the flag set on the next line can
            // change the texts.
            savable.push_back(finished("/in/a.png", ready("result.png", 10'000, 8'000)));
            savable.back().savesBesideOriginal = beside;
        }
        EXPECT_EQ(SaveHint::all(savable), c.help);
        EXPECT_EQ(SaveHint::allName(savable), c.name);
    }
}

}  // namespace
}  // namespace veltrin
