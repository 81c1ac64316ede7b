/*
 * Checks how a SaveSession decides where a finished copy goes and how it words the question when
 * it has to ask for a folder. The wording tests call the message functions directly with tables of
 * cases and compare whole sentences. The other tests drive save() through Folders, which replaces
 * the folder checks, the publishing and the user's answer with in-memory fakes. Each such test
 * sets up the folders, takes a session from them, saves one or more copies in order, then reads
 * back both the outcomes and what the fakes recorded. The order of saves matters, because an
 * answer or a cancel carries over to later copies in the same session.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/queue/SaveSession.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using Kind = SaveSession::Question::Kind;
using Outcome = SaveSession::Outcome;

// A file system of folders by name: which cannot be written, which are temporary, which
// refuse every copy, whose checks or publishing the user stopped waiting for; publishing records
// where each copy went and under which naming.
struct Folders {
    // A folder in none of these sets is writable, lasting and accepts every copy. Membership is by
    // path value, so an entry must equal the folder exactly as the session passes it, such as
    // "/locked" for "/locked/a.png".
    std::set<fs::path> readOnly, temporary, failing, stoppedChecks, stoppedPublishing;
    std::vector<SaveSession::Question> asked;
    // Filled together with asked, so the same index in both describes one question.
    std::vector<fs::path> askedFor;  // the original of each question's copy
    // What the user replies to every question. An empty optional stands for cancelling the panel.
    std::optional<fs::path> answer = fs::path("/chosen");
    std::vector<std::pair<fs::path, Publication::Naming>> published;

    // The callbacks capture this, so the Folders object must outlive the session and stay at the
    // same address. They read the sets at call time, so a change made after this call still takes
    // effect.
    SaveSession session() {
        // The effects are given by position: can write, is temporary, same folder, publish. The
        // first two share a signature, so swapping them would compile and silently change what
        // each set means.
        SaveSession::Effects effects{
            [this](const fs::path& folder) {
                // Tested before readOnly, so a folder in both sets counts as a stopped wait and
                // not as one that can't be written.
                if (stoppedChecks.contains(folder))
                    throw SaveSession::Stopped{};
                return !readOnly.contains(folder);
            },
            [this](const fs::path& folder) { return temporary.contains(folder); },
            [](const fs::path& a, const fs::path& b) { return a == b; },
            [this](const fs::path&, const std::string& name, const fs::path& folder,
                   Publication::Naming naming) {
                if (stoppedPublishing.contains(folder))
                    throw SaveSession::Stopped{};
                if (failing.contains(folder))
                    throw VeltrinError(FailureKind::refusal, "Your disk is full.");
                // Recorded only after both throws are passed, so published counts successful
                // copies and leaves out failed or stopped attempts.
                published.emplace_back(folder, naming);
                return folder / name;
            }};
        return SaveSession(
            [this](const SaveSession::Question& question, const fs::path& source) {
                asked.push_back(question);
                askedFor.push_back(source);
                return answer;
            },
            effects);
    }
};

TEST(SaveSession, QuestionTexts) {
    const struct {
        SaveSession::Question question;
        // Picks singular or plural wording: 0 and 1 both give "the smaller copy", 3 gives "the
        // smaller copies that can't go next to their originals".
        int copies;
        const char* text;
    } cases[] = {
        {{Kind::chosen, {}},
         1,
         "Choose where to save the smaller copy. Existing files are never replaced."},
        {{Kind::notWritable, {}},
         1,
         "Veltrin can't write in the original's folder. Choose where to save the smaller copy. "
         "Existing files are never replaced."},
        {{Kind::notWritable, {}},
         3,
         "Veltrin can't write in the original's folder. Choose where to save the smaller copies "
         "that can't go next to their originals. Existing files are never replaced."},
        {{Kind::temporary, {}},
         1,
         "The original is in a folder the system empties on its own, such as a mail attachment "
         "or a screenshot, so a copy next to it would disappear. Choose where to save the "
         "smaller copy. Existing files are never replaced."},
        {{Kind::failed, "Your disk is full"},
         0,
         "Your disk is full. Choose where to save the smaller copy. Existing files are never "
         "replaced."},
        {{Kind::failed, "Your disk is full."},
         1,
         "Your disk is full. Choose where to save the smaller copy. Existing files are never "
         "replaced."},
    };
    // The two failed cases differ only in the full stop ending their reason, yet expect the same
    // text: the message adds a stop when it is missing and doesn't double one already there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.question.message(c.copies, true), c.text);
    }
    // A copy in another format may weigh more than its original: no smaller copy then.
    const SaveSession::Question chosen{Kind::chosen, {}};
    EXPECT_EQ(chosen.message(1, false),
              "Choose where to save the copy. Existing files are never replaced.");
    EXPECT_EQ(chosen.message(2, false),
              "Choose where to save the copies that can't go next to their originals. Existing "
              "files are never replaced.");
}

// The panel names the originals whose copies it asks for, a few and then how many more, in the
// reason it gives for them; a copy the user chose to place is the one just acted on, unnamed.
TEST(SaveSession, QuestionTextsNameTheOriginalsInTheirReason) {
    const SaveSession::Question locked{Kind::notWritable, {}};
    // Begins with a space because it follows a reason sentence. The chosen case has no reason
    // before it, so it drops that space with substr(1).
    const std::string one =
        " Choose where to save the smaller copy. Existing files are never "
        "replaced.";
    const std::string many =
        " Choose where to save the smaller copies that can't go next to their originals. "
        "Existing files are never replaced.";
    const struct {
        // Up to three names are written out and the rest are counted: four originals give three
        // names "and 1 more", six give three "and 3 more".
        std::vector<std::string> originals;
        SaveSession::Question why;
        std::string text;
    } cases[] = {
        {{"a.jpg"}, locked, "Veltrin can't write in the folder of a.jpg." + one},
        {{"a.jpg", "b.png"},
         locked,
         "Veltrin can't write in the folders of a.jpg and b.png." + many},
        {{"a.jpg", "b.png", "c.webp"},
         locked,
         "Veltrin can't write in the folders of a.jpg, b.png and c.webp." + many},
        {{"a.jpg", "b.png", "c.webp", "d.pdf"},
         locked,
         "Veltrin can't write in the folders of a.jpg, b.png, c.webp and 1 more." + many},
        {{"a", "b", "c", "d", "e", "f"},
         locked,
         "Veltrin can't write in the folders of a, b, c and 3 more." + many},
        {{"museum.jpg"},
         {Kind::failed, "Your disk is full"},
         "The copy of museum.jpg wasn't saved beside it. Your disk is full." + one},
        {{"museum.jpg"}, {Kind::chosen, {}}, one.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<SaveSession::Asked> asked;
        // Every original in a case gets the same question, so the expected text holds a single
        // reason. Mixed reasons are covered by the next test.
        for (const auto& original : c.originals)
            asked.push_back({original, c.why});
        EXPECT_EQ(SaveSession::message(asked, true), c.text);
    }
}

// Copies asked for for different reasons hear every reason, each said once of the originals it
// holds for, which it names.
TEST(SaveSession, QuestionTextsGiveEveryReasonOfTheCopiesAskedFor) {
    const SaveSession::Question emptied{Kind::temporary, {}};
    const SaveSession::Question locked{Kind::notWritable, {}};
    const SaveSession::Question full{Kind::failed, "Your disk is full"};
    const std::string choose =
        "Choose where to save the smaller copies that can't go next to their originals. Existing "
        "files are never replaced.";
    const struct {
        const char* name;
        // Order matters: reasons appear in the order their first copy does, and names keep their
        // order within a reason. In "many of each", a.png puts the read-only reason first, and its
        // five originals become three names and 2 more, although shot.png comes second in the
        // list.
        std::vector<SaveSession::Asked> copies;
        std::string text;
    } cases[] = {
        {"a folder emptied by itself, then a read-only one",
         {{"shot.png", emptied}, {"b.png", locked}},
         "The original shot.png is in a folder the system empties on its own, such as a mail "
         "attachment or a screenshot, so a copy next to it would disappear. Veltrin can't write "
         "in the folder of b.png. " +
             choose},
        {"many of each",
         {{"a.png", locked},
          {"shot.png", emptied},
          {"b.png", locked},
          {"c.png", locked},
          {"d.png", locked},
          {"e.png", locked},
          {"mail.png", emptied}},
         "Veltrin can't write in the folders of a.png, b.png, c.png and 2 more. The originals "
         "shot.png and mail.png are in folders the system empties on its own, such as a mail "
         "attachment or a screenshot, so copies next to them would disappear. " +
             choose},
        {"a failure beside the first",
         {{"a.png", full}, {"b.png", locked}},
         "The copy of a.png wasn't saved beside it. Your disk is full. Veltrin can't write in the "
         "folder of b.png. " +
             choose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveSession::message(c.copies, true), c.text);
    }
}

TEST(SaveSession, BesideTheOriginalWithoutAsking) {
    Folders folders;
    auto session = folders.session();
    EXPECT_EQ(session.save("/s/1/result.png", "/home/a.png", false), Outcome::saved("/home/a.png"));
    EXPECT_EQ(session.questions(), 0);
    // Stops the test here if nothing was published, since the next line indexes the first entry.
    ASSERT_EQ(folders.published.size(), 1u);
    EXPECT_EQ(folders.published[0].second, Publication::Naming::besideOriginal);
}

// Five saves in one session: a.png meets a read-only folder and triggers the question, b.png goes
// beside its original, and c.png, d.png and e.png reuse "/chosen" for three different reasons.
TEST(SaveSession, AsksOnceAndTheAnswerServesEveryCopyThatCannotGoBeside) {
    Folders folders;
    folders.readOnly = {"/locked"};
    folders.temporary = {"/tmp"};
    folders.failing = {"/full"};
    auto session = folders.session();
    EXPECT_EQ(session.save("/s/1/result.png", "/locked/a.png", false).url, "/chosen/a.png");
    EXPECT_EQ(session.save("/s/2/result.png", "/home/b.png", false).url, "/home/b.png");
    EXPECT_EQ(session.save("/s/3/result.png", "/tmp/c.png", false).url, "/chosen/c.png");
    // "/full" passes both checks, so the copy is first tried there. Only when publishing throws
    // does it fall back to the folder already chosen, without a second question.
    EXPECT_EQ(session.save("/s/4/result.png", "/full/d.png", false).url, "/chosen/d.png");
    // The last argument asks for a chosen folder even though "/home" could take the copy, as b.png
    // showed.
    EXPECT_EQ(session.save("/s/5/result.png", "/home/e.png", true).url, "/chosen/e.png");
    // A single entry, carrying the reason of the first copy that needed a folder. Reasons met
    // later are not asked about once an answer exists.
    EXPECT_EQ(folders.asked, (std::vector<SaveSession::Question>{{Kind::notWritable, {}}}));
    EXPECT_EQ(folders.askedFor, std::vector<fs::path>{"/locked/a.png"});
    // The first entry is a.png in "/chosen". Away from its original, the copy can take the
    // original's plain name.
    EXPECT_EQ(folders.published[0].second, Publication::Naming::originalName);
}

TEST(SaveSession, TheOriginalsOwnFolderChosenKeepsTheSuffix) {
    Folders folders;
    // The answer is the folder that already holds a.png, so the naming must follow where the copy
    // lands and not the fact that the user was asked.
    folders.answer = "/home";
    auto session = folders.session();
    session.save("/s/1/result.png", "/home/a.png", true);
    EXPECT_EQ(folders.published.at(0).second, Publication::Naming::besideOriginal);
}

TEST(SaveSession, AFailureBesideTheOriginalIsTheReasonAndAFailureThereIsTheOutcome) {
    Folders folders;
    // Both places refuse: the first refusal becomes the question's reason, and the second, in the
    // answered folder, ends the save as failed instead of asking again.
    folders.failing = {"/full", "/chosen"};
    auto session = folders.session();
    EXPECT_EQ(session.save("/s/1/result.png", "/full/a.png", false),
              Outcome::failed("Your disk is full."));
    EXPECT_EQ(folders.asked.at(0), (SaveSession::Question{Kind::failed, "Your disk is full."}));
}

TEST(SaveSession, ACancelEndsTheSession) {
    Folders folders;
    folders.answer.reset();
    folders.readOnly = {"/locked"};
    auto session = folders.session();
    EXPECT_FALSE(session.isCancelled());
    EXPECT_EQ(session.save("/s/1/result.png", "/locked/a.png", false), Outcome::cancelled());
    EXPECT_TRUE(session.isCancelled());
    // "/home" is writable and would need no question, yet the save is still cancelled. The count
    // below stays at 1, showing that the user isn't asked again.
    EXPECT_EQ(session.save("/s/2/result.png", "/home/b.png", false), Outcome::cancelled());
    EXPECT_EQ(session.questions(), 1);
    EXPECT_TRUE(folders.published.empty());
}

// A check or a publication the user stopped waiting for ends that copy's save cancelled, without
// asking for a folder or failing, and the command goes on with the next copy.
TEST(SaveSession, AStoppedWaitCancelsThatCopyOnly) {
    const struct {
        const char* name;
        // Chooses where the wait is stopped: true throws from the write check, before any
        // publishing, and false lets the checks pass and throws from publishing.
        bool stopsCheck;
    } cases[] = {{"the folder's check", true}, {"the publication", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so the published count at the end covers this case alone.
        Folders folders;
        (c.stopsCheck ? folders.stoppedChecks : folders.stoppedPublishing) = {"/share"};
        auto session = folders.session();
        EXPECT_EQ(session.save("/s/1/result.png", "/share/a.png", false), Outcome::cancelled());
        // Sets a stopped wait apart from a cancelled question: both give a cancelled outcome, but
        // only the latter marks the session, which is why b.png can still be saved.
        EXPECT_FALSE(session.isCancelled());
        EXPECT_EQ(session.questions(), 0);
        EXPECT_EQ(session.save("/s/2/result.png", "/home/b.png", false),
                  Outcome::saved("/home/b.png"));
        // The one entry is b.png, since the stopped copy left no record.
        EXPECT_EQ(folders.published.size(), 1u);
    }
}

}  // namespace
}  // namespace veltrin
