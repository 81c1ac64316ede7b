/*
 * Checks what stands between the user and quitting. QuitProtection counts, from the jobs, the
 * files still compressing and the copies not yet saved; QuitPrompt turns those counts into the
 * question and its buttons; QuitCoordinator asks it and decides whether to shut down. Many cases
 * also run the same jobs through BatchStatus, because the status line and the quit question must
 * not disagree about what is ready to save. The coordinator tests use a fixture that answers the
 * question itself and counts the calls.
 */
#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/QuitCoordinator.h"
#include "VeltrinCore/queue/QuitProtection.h"
#include "VeltrinCore/queue/rows/BatchStatus.h"

namespace veltrin {
namespace {

TEST(JobState, CasesAndLabels) {
    // The labels stand in the order of the enum values, and the loop relies on it: the position
    // gives the numeric value, the label and both predicates.
    const char* labels[] = {"Queued",  "Compressing…", "Ready to save", "No smaller copy",
                            "Skipped", "Canceled",     "Failed",        "Saved"};
    for (std::size_t i = 0; i < allJobStates.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(static_cast<std::size_t>(allJobStates[i]), i);
        EXPECT_EQ(label(allJobStates[i]), labels[i]);
        // Only the first two states, queued and running, are unfinished work, and only the third,
        // ready, is an unsaved result. A state inserted among them shifts these limits.
        EXPECT_EQ(isUnfinishedWork(allJobStates[i]), i < 2);
        EXPECT_EQ(isUnsavedResult(allJobStates[i]), i == 2);
    }
}

// The quit question counts as still compressing every file a worker is on or that waits for
// one, for the job itself or an alternative, and counts the copies ready to save as the status
// line, the footer's Save All and the mascot do.
TEST(QuitProtection, CountsWhatQuittingWouldLose) {
    using test_jobs::finished;
    using test_jobs::job;
    using test_jobs::ready;
    // The job itself is ready with a lighter copy, so whatever the WebP copy is doing, there is
    // something to save; a queued or running WebP copy adds pending work to the same job.
    auto withAlternative = [](AlternativeState state) {
        auto made = finished("/in/a.png", ready("result.png", 1'000, 400));
        made.alternatives.insert_or_assign(Alternative::webp, state);
        return made;
    };
    const struct {
        const char* name;
        Job job;
        bool compressing;
        bool copyToSave;
    } cases[] = {
        {"waiting its turn", job("/in/q.png"), true, false},
        {"compressing", job("/in/r.png", JobState::running), true, false},
        {"a copy ready to save", finished("/in/p.png", ready("result.png", 1'000, 400)), false,
         true},
        {"an unchanged file", job("/in/u.png", JobState::unchanged), false, false},
        {"an unpicked HEIC re-save", finished("/in/h.heic", ready("result.heic", 1'000, 400)),
         false, false},
        {"a copy, with another being made", withAlternative(AlternativeState::running()), true,
         true},
        {"a copy, with another waiting", withAlternative(AlternativeState::queued()), true, true},
        {"saved", job("/in/s.png", JobState::saved), false, false},
        {"failed", job("/in/f.png", JobState::failed), false, false},
    };
    // The loop adds up the single answers here, so that the count over the whole list can be
    // compared with their sum.
    std::vector<Job> all;
    QuitProtection expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.job.holdsCopyToSave(), c.copyToSave);
        const auto alone = QuitProtection::of({c.job});
        // The booleans become counts of 0 or 1. A ready job with a WebP copy under way gives {1,
        // 1}, as one job may count on both sides.
        EXPECT_EQ(alone, (QuitProtection{c.compressing, c.copyToSave}));
        EXPECT_EQ(alone.closeAction(), c.compressing || c.copyToSave
                                           ? WindowCloseAction::confirmQuit
                                           : WindowCloseAction::hide);
        // A queued or running job makes the status line tell progress instead of copies, so it is
        // left out. Jobs whose alternative is under way pass this check, since their own state is
        // ready.
        if (!isUnfinishedWork(c.job.state)) {
            const auto status = BatchStatus(std::vector<Job>{c.job}).line.value_or("");
            // A result of 0 from find means that the line starts with these words, and value_or
            // covers a job list that has no line.
            EXPECT_EQ(status.find("1 copy ready to save") == 0, c.copyToSave) << status;
            // The outcome stays lighter after saving, while the copy stops counting as one to
            // save; hence the extra term for saved jobs.
            EXPECT_EQ(c.job.outcome() == FileOutcome::lighter,
                      c.copyToSave || c.job.state == JobState::saved);
        }
        all.push_back(c.job);
        expected.pendingJobs += c.compressing;
        expected.unsavedResults += c.copyToSave;
    }
    // Over the nine cases this comes to four pending jobs and three unsaved copies.
    EXPECT_EQ(QuitProtection::of(all), expected);
    EXPECT_EQ(QuitProtection::of(all).closeAction(), WindowCloseAction::confirmQuit);
    EXPECT_FALSE(QuitProtection{}.needsConfirmation());
    EXPECT_EQ(QuitProtection{}.closeAction(), WindowCloseAction::hide);

    // Queued, running, ready, saved, ready: two files still compressing, two copies to save.
    const std::vector<Job> mixed{job("/in/1.png"), job("/in/2.png", JobState::running),
                                 finished("/in/3.png", ready("result.png", 1'000, 400)),
                                 job("/in/4.png", JobState::saved),
                                 finished("/in/5.png", ready("result.png", 1'000, 400))};
    EXPECT_EQ(QuitProtection::of(mixed), (QuitProtection{2, 2}));
    const QuitPrompt prompt(QuitProtection::of(mixed));
    EXPECT_TRUE(prompt.detail.starts_with(
        "You have 2 files still compressing. You have 2 smaller copies ready to save. Quitting"));
    EXPECT_EQ(prompt.quitTitle, "Cancel Jobs, Discard & Quit");
    // Save All & Quit is not offered while files are still compressing, even with two copies
    // ready.
    EXPECT_EQ(prompt.saveAllTitle, std::nullopt);
}

// As JPEG of a HEIC photo may weigh more than the HEIC: wherever copies are counted (the
// status line, the quit question, the folder question, the mascot) that copy is no smaller one,
// and the saving is counted over the copies that are lighter.
TEST(QuitProtection, ACopyLargerThanItsOriginalIsCountedAsWhatItIs) {
    using test_jobs::candidate;
    using test_jobs::finished;
    using test_jobs::ready;
    // The photo has two copies: a HEIC of 2'200'000 bytes, which is smaller but not picked, and a
    // JPEG of 2'529'577, which exceeds the original's 2'307'538. The JPEG is the one counted.
    auto heic = finished("/in/p.heic", ready("result.heic", 2'307'538, 2'200'000));
    heic.alternatives.emplace(Alternative::jpeg,
                              AlternativeState::done(candidate(
                                  "/scratch/p.jpeg", ready("result.jpg", 2'307'538, 2'529'577))));
    // Five files that save 70'000 of 1'000'000 bytes give the 350 KB and 7% expected below.
    std::vector<Job> lighter;
    for (int i = 0; i < 5; ++i)
        lighter.push_back(
            finished("/in/" + std::to_string(i) + ".png", ready("result.png", 1'000'000, 930'000)));
    auto savedHeic = heic;
    savedHeic.state = JobState::saved;
    savedHeic.savedBytes = 2'529'577;
    auto savedLighter = lighter[0];
    savedLighter.state = JobState::saved;
    savedLighter.savedBytes = 930'000;
    auto withHeic = lighter;
    withHeic.push_back(heic);

    // The larger copy is left out of the saving and of the bytes it is measured against. With the
    // HEIC's original included, 350 KB of about 7.3 MB would read as 4%, not 7%. The quit question
    // drops the word "smaller" as soon as one copy is larger.
    const struct {
        const char* name;
        std::vector<Job> jobs;
        const char* line;
        const char* unsaved;  // the quit question's sentence of copies ready to save
    } cases[] = {
        {"five lighter copies", lighter, "5 copies ready to save · 350 KB lighter (−7%)",
         "You have 5 smaller copies ready to save. "},
        {"and a larger JPEG", withHeic,
         "6 copies ready to save · 350 KB lighter (−7%) · 1 larger than its original",
         "You have 6 copies ready to save. "},
        {"only the larger JPEG",
         {heic},
         "1 copy ready to save · larger than its original",
         "You have 1 copy ready to save. "},
        {"saved, one larger",
         {savedLighter, savedHeic},
         "Saved 2 copies · 70 KB lighter · 1 larger than its original",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BatchStatus(c.jobs).line, c.line);
        const auto protection = QuitProtection::of(c.jobs);
        const auto detail = QuitPrompt(protection).detail;
        // No sentence is expected where the copies are saved already: there is nothing to lose, so
        // the question must not come up.
        if (c.unsaved)
            EXPECT_TRUE(detail.starts_with(c.unsaved)) << detail;
        else
            EXPECT_FALSE(protection.needsConfirmation());
    }
    // The outcome tells how the file fared, not whether a copy exists: this job holds a copy to
    // save, yet counts as already small because that copy is not lighter.
    EXPECT_EQ(heic.outcome(), FileOutcome::alreadySmall);
    EXPECT_EQ(savedHeic.outcome(), FileOutcome::alreadySmall);
    EXPECT_EQ(savedLighter.outcome(), FileOutcome::lighter);
    EXPECT_EQ(lighter[0].outcome(), FileOutcome::lighter);
}

TEST(QuitPrompt, Wording) {
    // The first count is of pending jobs, the second of unsaved copies.
    const QuitPrompt busy(QuitProtection{1, 2});
    EXPECT_EQ(busy.title, "Quit Veltrin?");
    EXPECT_EQ(busy.detail,
              "You have 1 file still compressing. You have 2 smaller copies ready to save. "
              "Quitting stops any file still compressing and discards all unsaved copies. Your "
              "originals and saved copies stay untouched.");
    EXPECT_EQ(busy.keepWorkingTitle, "Keep Working");
    EXPECT_EQ(busy.quitTitle, "Cancel Jobs, Discard & Quit");
    EXPECT_EQ(busy.saveAllTitle, std::nullopt);
    // A press of the Save All button that was not offered must neither save nor quit, so it falls
    // back to the harmless answer.
    EXPECT_EQ(busy.choice(QuitPrompt::saveAllButton), QuitChoice::keepWorking);

    const QuitPrompt idle(QuitProtection{0, 1});
    EXPECT_EQ(idle.detail,
              "You have 1 smaller copy ready to save. Quitting discards all unsaved copies. Your "
              "originals and saved copies stay untouched.")
        << "nothing is compressing to be stopped";
    EXPECT_EQ(idle.quitTitle, "Discard Results & Quit");
    EXPECT_EQ(idle.saveAllTitle, "Save All & Quit");
    // The sentence is exactly 35 characters long, so the comparison covers it with its full stop
    // and nothing after it.
    EXPECT_EQ(QuitPrompt(QuitProtection{3, 0}).detail.substr(0, 35),
              "You have 3 files still compressing.");
    // Indexes outside the three buttons, such as 7 or -1, count as Keep Working, so that an
    // unexpected answer from a dialog cannot discard copies.
    const std::pair<int, QuitChoice> buttons[] = {{0, QuitChoice::keepWorking},
                                                  {1, QuitChoice::quit},
                                                  {2, QuitChoice::saveAllAndQuit},
                                                  {7, QuitChoice::keepWorking},
                                                  {-1, QuitChoice::keepWorking}};
    for (const auto& [index, choice] : buttons) {
        SCOPED_TRACE(index);
        EXPECT_EQ(idle.choice(index), choice);
    }
}

// Copies whose originals keep them from being saved now (on a share that stopped answering, put
// away, or unreadable): the quit question says so and why, counts as ready to save only the
// others, offers Save All & Quit only while one of those is left, and the status line says what
// the rows say.
TEST(QuitPrompt, SaysWhichCopiesCannotBeSavedNowAndWhy) {
    using test_jobs::finished;
    using test_jobs::job;
    using test_jobs::ready;
    // Each copy saves 600'000 of 1'000'000 bytes, which is where "600 KB lighter (−60%)" comes
    // from.
    auto copy = [](const std::string& name, SourceStanding standing) {
        auto made = finished("/in/" + name, ready("result.png", 1'000'000, 400'000));
        made.sourceStanding = standing;
        return made;
    };
    const auto silent = SourceStanding::silent;
    // This ending fits only the cases without a running job; the last case spells out the longer
    // one, which also mentions stopping the compression.
    const std::string discards =
        "Quitting discards all unsaved copies. Your originals and saved copies stay untouched.";
    // The reasons come in a fixed order, not in that of the jobs: the third case lists unreadable,
    // missing, silent, missing, and reads as silent, missing, unreadable. A null line means that
    // the status line is not checked.
    const struct {
        const char* name;
        std::vector<Job> jobs;
        std::string detail;
        bool offersSaveAll;
        const char* line;
    } cases[] = {
        {"every original on a share that isn't answering",
         {copy("a.png", silent), copy("b.png", silent), copy("c.png", silent),
          copy("d.png", silent)},
         "You have 4 smaller copies that can't be saved now because the disk or network share "
         "holding their originals isn't answering. " +
             discards,
         false,
         "4 copies waiting for their disk or share to answer"},
        {"one of two",
         {copy("a.png", SourceStanding::asRead), copy("b.png", silent)},
         "You have 1 smaller copy ready to save. You have 1 smaller copy that can't be saved now "
         "because the disk or network share holding its original isn't answering. " +
             discards,
         true,
         "1 copy ready to save · 600 KB lighter (−60%) · 1 copy waiting for its disk or share "
         "to answer"},
        {"each reason",
         {copy("a.png", SourceStanding::unreadable), copy("b.png", SourceStanding::missing),
          copy("c.png", silent), copy("d.png", SourceStanding::missing),
          job("/in/e.png", JobState::saved)},
         "You have 1 smaller copy that can't be saved now because the disk or network share "
         "holding its original isn't answering. You have 2 smaller copies that can't be saved "
         "now because their originals aren't where they were. You have 1 smaller copy that "
         "can't be saved now because Veltrin isn't allowed to read its original. " +
             discards,
         false,
         "1 copy waiting for its disk or share to answer · 2 copies waiting for their originals "
         "to be put back · 1 copy waiting for permission to read its original · 1 saved"},
        {"beside a file still compressing",
         {copy("a.png", silent), job("/in/b.png", JobState::running)},
         "You have 1 file still compressing. You have 1 smaller copy that can't be saved now "
         "because the disk or network share holding its original isn't answering. Quitting "
         "stops any file still compressing and discards all unsaved copies. Your originals and "
         "saved copies stay untouched.",
         false,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto protection = QuitProtection::of(c.jobs);
        // Copies that cannot be saved now are still lost by quitting, so the question is asked
        // even when it has no Save All to offer.
        EXPECT_EQ(protection.closeAction(), WindowCloseAction::confirmQuit);
        const QuitPrompt prompt(protection);
        EXPECT_EQ(prompt.detail, c.detail);
        EXPECT_EQ(prompt.saveAllTitle.has_value(), c.offersSaveAll);
        EXPECT_EQ(prompt.choice(QuitPrompt::saveAllButton),
                  c.offersSaveAll ? QuitChoice::saveAllAndQuit : QuitChoice::keepWorking);
        if (c.line) {
            const BatchStatus status(c.jobs);
            EXPECT_EQ(status.line, c.line);
            EXPECT_EQ(status.spokenLine, c.line);
            // One copy that can be saved is enough for the ready phase; the waiting phase is left
            // for lists where none can.
            EXPECT_EQ(std::holds_alternative<BatchStatus::ReadyToSave>(*status.phase),
                      c.offersSaveAll);
            EXPECT_EQ(std::holds_alternative<BatchStatus::Waiting>(*status.phase),
                      !c.offersSaveAll);
        }
    }
}

// Records what the coordinator asked and did.
class QuitCoordinatorTest : public ::testing::Test {
  protected:
    // The three callbacks ask the question, save everything, and shut down. They refer to the
    // arguments of this call, so the coordinator has to run them before it returns.
    bool request(QuitProtection protection, QuitChoice answer, bool saved = true) {
        return coordinator.request(
            protection,
            [&](const QuitProtection&) {
                ++questions;
                // The second request comes from inside the question, as when a user closes the
                // window again while the dialog is open. It has no callbacks to give, so the
                // coordinator must refuse it before it needs one.
                if (reenter)
                    reentered = coordinator.request(protection, nullptr, nullptr, nullptr);
                return answer;
            },
            [&] { return saved; }, [&] { ++shutdowns; });
    }

    QuitCoordinator coordinator;
    int questions = 0;
    int shutdowns = 0;
    bool reenter = false;
    // This stays empty until the nested request has run, which keeps "not tried" apart from
    // "refused".
    std::optional<bool> reentered;
};

TEST_F(QuitCoordinatorTest, NothingToLoseQuitsAtOnce) {
    EXPECT_TRUE(request({}, QuitChoice::keepWorking));
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(shutdowns, 1);
    // The coordinator is approved by now, so pending work and an answer of Keep Working no longer
    // hold it back.
    EXPECT_TRUE(request({1, 0}, QuitChoice::keepWorking));
    EXPECT_EQ(shutdowns, 1) << "an approved quit shuts down once";
}

TEST_F(QuitCoordinatorTest, KeepWorkingAsksAgainNextTime) {
    EXPECT_FALSE(request({1, 0}, QuitChoice::keepWorking));
    // A declined quit has to return to ready, or the next request could not ask again.
    EXPECT_EQ(coordinator.state(), QuitCoordinator::State::ready);
    EXPECT_TRUE(request({1, 0}, QuitChoice::quit));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(coordinator.state(), QuitCoordinator::State::approved);
}

TEST_F(QuitCoordinatorTest, SaveAllQuitsOnlyWhenEverythingWasSaved) {
    // A failed save cancels the quit without approving it, so the same request can succeed once
    // saving works.
    EXPECT_FALSE(request({0, 2}, QuitChoice::saveAllAndQuit, false));
    EXPECT_EQ(shutdowns, 0);
    EXPECT_TRUE(request({0, 2}, QuitChoice::saveAllAndQuit, true));
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(QuitCoordinatorTest, ASecondRequestWhileAskingIsRefused) {
    reenter = true;
    EXPECT_FALSE(request({1, 0}, QuitChoice::keepWorking));
    // An empty optional does not equal false, so this also proves that the nested request took
    // place.
    EXPECT_EQ(reentered, false);
    EXPECT_EQ(questions, 1);
}

}  // namespace
}  // namespace veltrin
