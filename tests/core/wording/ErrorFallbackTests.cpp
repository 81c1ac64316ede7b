/*
 * Pins down how error texts are turned into what the user reads, what may go into feedback, and
 * what an alert says. A raw text is looked up among known sentences: a catalogue sentence passes
 * unchanged, while internal or unknown ones become a general message. Feedback takes a stricter
 * path, where templates blank out the variable parts and an unknown text yields nothing. The alert
 * tests then check how several file names and reasons are merged into one message of limited
 * length.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/wording/AppAlert.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

namespace EF = ErrorFallback;

TEST(ErrorFallback, ListSizes) {
    EXPECT_EQ(EF::transientMessages().size(), 26u);
    EXPECT_EQ(EF::deterministicMessages().size(), 20u);
    EXPECT_EQ(EF::humanMessages().size(), 7u);
    // The internal count equals the transient and deterministic counts together, 26 + 20 = 46, so
    // a change to one of those lists is likely to need two numbers updated here.
    EXPECT_EQ(EF::internalMessages().size(), 46u);
}

// Running over the whole catalogue means a refusal added there without being known to the fallback
// fails here, instead of reaching the user as a general message.
TEST(ErrorFallback, ShowsEveryCatalogueSentenceUnchanged) {
    for (const auto& entry : Refusals::catalogue()) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(EF::shown(entry.sentence), entry.sentence);
        EXPECT_TRUE(EF::isHuman(entry.sentence));
    }
}

// Matching is exact, so "canceled." in lower case counts as unknown. Unknown and empty texts both
// become the transient message, which keeps a path such as the one under /home off the screen. The
// transient message maps to itself, so passing a text through twice does no harm.
TEST(ErrorFallback, Shown) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Canceled.", "Canceled."},
        {"Original preserved.", "Original preserved."},
        {EF::transient, EF::transient},
        {"Encoder produced an empty file.", EF::deterministic},
        {"jpegli prototype accepts a one-frame JPEG.", EF::deterministic},
        {"Invalid worker response.", EF::transient},
        {"The compression worker stopped unexpectedly. Your original is safe.", EF::transient},
        {"Could not open /home/jane/x.png: No such file or directory", EF::transient},
        {"", EF::transient},
        {"canceled.", EF::transient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EF::shown(c.text), c.expected);
    }
}

// Paths, tool names and system errors are replaced by "…" before a sentence is given out. The
// replaced part may span a line break but may not be empty: "Worker launch failed: " with nothing
// after it yields no value. A text that fits no template is dropped altogether, not partly
// blanked.
TEST(ErrorFallback, FeedbackSentence) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"Could not start /opt/tools/cjpeg.", "Could not start …."},
        {"Required codec heif-dec is unavailable.", "Required codec … is unavailable."},
        {"Worker launch failed: No such file\nor directory", "Worker launch failed: …"},
        {"Worker launch failed: ", std::nullopt},
        {"Original preserved.", "Original preserved."},
        {"AVIF color normalization failed.", "AVIF color normalization failed."},
        {"Something private happened", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EF::feedbackSentence(c.text), c.expected);
    }
}

// A template must cover the whole candidate, with case and trailing blanks counting. {n} takes
// digits and keeps them, while {…} takes other text and hides it, so "tool (a) took 30 s" becomes
// "… took 30 s". Characters special to regular expressions stand for themselves: the dot in
// "a.c{…}" does not match the b of "abc!".
TEST(ErrorFallback, TemplateMatching) {
    struct Case {
        const char* pattern;
        const char* candidate;
        std::optional<std::string> expected;
    } cases[] = {
        {"Invalid request", "Invalid request", "Invalid request"},
        {"Invalid request", "Invalid request ", std::nullopt},
        {"Invalid request", "invalid request", std::nullopt},
        {"Page {n} failed.", "Page 12 failed.", "Page 12 failed."},
        {"Page {n} failed.", "Page twelve failed.", std::nullopt},
        {"{…} took {n} s", "tool (a) took 30 s", "… took 30 s"},
        {"a.c{…}", "abc!", std::nullopt},
        {"[{n}]*", "[7]*", "[7]*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.candidate);
        EXPECT_EQ(EF::Template{c.pattern}.matches(c.candidate), c.expected);
    }
    // Both kinds of placeholder become {}, so the normalized form no longer tells a number from
    // hidden text.
    EXPECT_EQ(EF::Template{"Page {n} of {…}."}.normalized(), "Page {} of {}.");
}

TEST(ErrorFallback, PresentedOnlyRewritesTroubledJobsWithADetail) {
    Job job(randomUUID(), "/a.png");
    job.detail = "Invalid worker response.";
    job.state = JobState::ready;
    // A ready job keeps its detail even though the same text is replaced once the job has failed.
    EXPECT_EQ(EF::presented(job), job);
    job.state = JobState::failed;
    EXPECT_EQ(EF::presented(job).detail, EF::transient);
    job.state = JobState::skipped;
    job.detail = "";
    // An empty detail must be left alone: shown("") returns the transient message, so without this
    // exception a job skipped without a reason would gain one.
    EXPECT_EQ(EF::presented(job), job);
}

TEST(AppAlert, Titles) {
    EXPECT_EQ(AppAlert::notAdded("m", false), (AppAlert{"Nothing was added", "m"}));
    EXPECT_EQ(AppAlert::notAdded("m", true), (AppAlert{"Some files weren't added", "m"}));
    EXPECT_EQ(AppAlert::notSaved("m"), (AppAlert{"The copy wasn't saved", "m"}));
}

// The alert of copies Save All could not save names each one's original, so the user knows which
// to put back or see to: the names alone when one reason holds for all, each with its reason
// when they differ, up to a handful.
TEST(AppAlert, NamesEachCopyNotSaved) {
    using Unsaved = AppAlert::Unsaved;
    // Ten entries are two more than the eight an alert names, so the last expected line counts the
    // remaining two.
    std::vector<Unsaved> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({std::to_string(i) + ".jpg", "Away."});
    // An empty list gives no alert, and a single copy gets a singular title with no count. With
    // more, each distinct reason appears once, in order of first appearance: Full, Not allowed,
    // Full gives "Full. Not allowed." The reason is repeated beside each name when there is more
    // than one.
    const struct {
        const char* name;
        std::vector<Unsaved> all;
        std::optional<AppAlert> alert;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"one", {{"a.jpg", "Away."}}, AppAlert{"A copy wasn't saved", "Away.\na.jpg"}},
        {"three for one reason",
         {{"a.jpg", "Away."}, {"b.png", "Away."}, {"c.pdf", "Away."}},
         AppAlert{"Some copies weren't saved",
                  "3 copies weren't saved. Away.\na.jpg\nb.png\nc.pdf"}},
        {"three for two reasons",
         {{"a.jpg", "Full."}, {"b.png", "Not allowed."}, {"c.pdf", "Full."}},
         AppAlert{"Some copies weren't saved",
                  "3 copies weren't saved. Full. Not allowed.\na.jpg: Full.\n"
                  "b.png: Not allowed.\nc.pdf: Full."}},
        {"more than are named", ten,
         AppAlert{"Some copies weren't saved",
                  "10 copies weren't saved. Away.\n0.jpg\n1.jpg\n2.jpg\n3.jpg\n4.jpg\n5.jpg\n"
                  "6.jpg\n7.jpg\n… and 2 more copies like these."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppAlert::notSaved(c.all), c.alert);
    }
}

// Files given by name that cannot be taken are each named in the alert of files not added, up to
// a handful: a long list of them would not fit on the screen.
TEST(AppAlert, NamesEachFileGivenThatCannotBeTaken) {
    const std::string full = "1 file wasn't added: the list holds 50.";
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(std::to_string(i) + ".jpg: this file does not exist.");
    // The title depends on addedAny, but with no names and no refusal there is no alert at all.
    // The refusal, when present, comes after the named files on a line of its own.
    const struct {
        const char* name;
        std::vector<std::string> notTaken;
        std::optional<std::string> refusal;
        bool addedAny;
        std::optional<AppAlert> alert;
    } cases[] = {
        {"nothing to say", {}, std::nullopt, true, std::nullopt},
        {"the full list alone", {}, full, true, AppAlert{"Some files weren't added", full}},
        {"a missing file",
         {"a.jpg: this file does not exist."},
         std::nullopt,
         false,
         AppAlert{"Nothing was added", "a.jpg: this file does not exist."}},
        {"a folder beside files added, and the full list",
         {"Pictures: not a file Veltrin can compress."},
         full,
         true,
         AppAlert{"Some files weren't added",
                  "Pictures: not a file Veltrin can compress.\n" + full}},
        {"more than are named", ten, std::nullopt, false,
         AppAlert{"Nothing was added",
                  "0.jpg: this file does not exist.\n"
                  "1.jpg: this file does not exist.\n"
                  "2.jpg: this file does not exist.\n"
                  "3.jpg: this file does not exist.\n"
                  "4.jpg: this file does not exist.\n"
                  "5.jpg: this file does not exist.\n"
                  "6.jpg: this file does not exist.\n"
                  "7.jpg: this file does not exist.\n"
                  "… and 2 more files like these."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppAlert::notAdded(c.notTaken, c.refusal, c.addedAny), c.alert);
    }
}

}  // namespace
}  // namespace veltrin
