/*
 * Checks how a feedback draft is validated, how it becomes a JSON body or a mail link, and how a
 * reply's status turns into a sentence for the user. The helpers build on one another: details()
 * makes fixed diagnostics, and draft() puts them into a fresh draft with a message and an email.
 * The tests then change the kind, the diagnostics or the switch that includes them, and ask for
 * the output. Expected texts are spelled out whole, so a change to a fixed value in details() has
 * to be carried into the bodies, links and lines below.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/updates/FeedbackDraft.h"
#include "VeltrinCore/updates/UnicodeText.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

// Compared word for word in OutcomeOfStatus: this one goes with a status outside 200 to 299, the
// next one with no status at all.
const char* const notAccepted =
    "Couldn't send it right now. You can try again, or send it with your mail app.";
const char* const unreachable =
    "Couldn't reach Veltrin's server. Check your connection, or send it with your mail app.";

// The slashes in the system and the model exercise escaping: they come out as \/ in the JSON body,
// as %2F in the mail link and unchanged in line(). What is passed as lastError may be shortened or
// dropped, so tests read it back from the field.
Diagnostics details(std::optional<std::string> lastError = std::nullopt) {
    return Diagnostics("2.1", "42", "Debian GNU/Linux 12", "ThinkPad X1/Carbon", lastError);
}

FeedbackDraft draft(std::string message, std::string email = "") {
    FeedbackDraft result(details());
    result.message = std::move(message);
    result.email = std::move(email);
    return result;
}

// Counts pieces, not bytes: a piece may be a character of several bytes or a whole emoji sequence.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(FeedbackDraft, Problems) {
    const std::optional<std::string> none;
    const std::string empty = "Write a few words first.";
    const std::string tooLong = "Please keep it under 5,000 characters.";
    const std::string badEmail = "That email doesn't look right.";
    // Three emoji joined by two zero-width joiners: five code points and 18 bytes in UTF-8, but
    // one character to a reader. 5000 of them pass and 5001 do not, so the limit has to count what
    // a reader sees.
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        const char* name;
        std::string message;
        std::string email;
        // No value means the draft can be sent. With two things wrong only one is reported: the
        // last case has both a long message and a bad email, and expects the sentence about
        // length. White space counts towards the limit, though body() trims it: 1 + 4999 + 1 makes
        // 5001, one too many.
        std::optional<std::string> problem;
    } cases[] = {
        {"blank", " \n\t\u2003", "", empty},
        {"5000", repeated("a", 5000), "", none},
        {"5001", repeated("a", 5001), "", tooLong},
        {"white space counts", " " + repeated("a", 4999) + "\n", "", tooLong},
        {"5000 emoji", repeated(family, 5000), "", none},
        {"5001 emoji", repeated(family, 5001), "", tooLong},
        {"blank email", "hi", "   ", none},
        {"spaced email", "hi", "  a@b.c  ", none},
        {"bad email", "hi", "a@b", badEmail},
        {"long before email", repeated("a", 5001), "a@b", tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draft(c.message, c.email).problem(), c.problem);
    }
}

// A loose check of shape: one @ with something before it, and after it a domain with a dot that is
// neither first nor last. Two dots in a row pass. The length limit is inclusive: the domain takes
// 4 characters, so 250 letters make 254 and pass, while 251 make 255 and fail. A newline at the
// end is refused here, although problem() accepts an address with spaces around it.
TEST(FeedbackDraft, EmailShape) {
    const std::string domain = "@b.c";
    struct Case {
        std::string address;
        bool accepted;
    } cases[] = {
        {"a@@b.c", false},  {"a@b@c.d", false},
        {"@b.c", false},    {"a@bc", false},
        {"a@.b.c", false},  {"a@b.c.", false},
        {"a b@c.d", false}, {"a@b c.d", false},
        {"a@b.c\n", false}, {repeated("a", 255 - domain.size()) + domain, false},
        {"a@b.c", true},    {"a.@b.c", true},
        {"a@b..c", true},   {repeated("a", 254 - domain.size()) + domain, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(FeedbackDraft::looksLikeEmail(c.address), c.accepted);
    }
}

// The body is compared as bytes, so the order of keys (alphabetical), the escaped slashes and the
// lack of spacing are part of what is checked. Message and email are trimmed before they go in.
TEST(FeedbackDraft, BodyIsByteExact) {
    FeedbackDraft full = draft("  It broke /here/ \"now\"\n", " me@example.org ");
    full.kind = FeedbackKind::idea;
    full.diagnostics = details("Original preserved.");
    EXPECT_EQ(full.body(),
              R"({"diagnostics":{"build":"42","lastError":"Original preserved.",)"
              R"("macOS":"Debian GNU\/Linux 12","model":"ThinkPad X1\/Carbon","version":"2.1"},)"
              R"("email":"me@example.org","kind":"idea","message":"It broke \/here\/ \"now\""})");
    EXPECT_EQ(full.thanks(), "Thanks, it landed. We'll reply by email.");

    // An email of spaces counts as none. Its key is then left out, not sent empty or null, as is
    // the diagnostics key when they are switched off, and the thanks no longer promise a reply.
    FeedbackDraft bare = draft("Hello", "  ");
    bare.includeDiagnostics = false;
    EXPECT_EQ(bare.body(), R"({"kind":"bug","message":"Hello"})");
    EXPECT_EQ(bare.thanks(), "Thanks, it landed.");

    // The byte 0xff cannot occur in UTF-8, so such a message cannot be written as JSON; it throws
    // instead of going out altered.
    EXPECT_THROW(draft("bad \xff byte").body(), VeltrinError);
}

// The message's own & has to become %26, or it would end the body parameter early. After the
// message come an empty line, a dash on its own line (%E2%80%94), the diagnostics line and the
// last error.
TEST(FeedbackDraft, MailFallback) {
    FeedbackDraft withDetails = draft(" Hi & bye ");
    withDetails.kind = FeedbackKind::idea;
    withDetails.diagnostics = details("Original preserved.");
    EXPECT_EQ(withDetails.mailURL(),
              "mailto:feedback@quorbit.com?subject=Veltrin%20feedback%3A%20An%20idea"
              "&body=Hi%20%26%20bye%0A%0A%E2%80%94%0AVeltrin%202.1%20%2842%29%20%C2%B7%20Debian"
              "%20GNU%2FLinux%2012%20%C2%B7%20ThinkPad%20X1%2FCarbon%0ALast%20error%3A%20"
              "Original%20preserved.");
    // Without diagnostics the dash goes too, leaving the trimmed message alone. The draft's email
    // is not put in the link.
    FeedbackDraft bare = draft(" Hi ", "me@example.org");
    bare.includeDiagnostics = false;
    EXPECT_EQ(bare.mailURL(),
              "mailto:feedback@quorbit.com?subject=Veltrin%20feedback%3A%20Something%27s%20wrong"
              "&body=Hi");
}

// A machine whose model cannot be read is left unnamed, rather than called "unknown".
TEST(Diagnostics, TheLineLeavesOutAModelThatIsNotKnown) {
    EXPECT_EQ(details().line(), "Veltrin 2.1 (42) · Debian GNU/Linux 12 · ThinkPad X1/Carbon");
    EXPECT_EQ(Diagnostics("2.1", "42", "Debian GNU/Linux 12", "", std::nullopt).line(),
              "Veltrin 2.1 (42) · Debian GNU/Linux 12");
}

// A path in a home folder drops the whole sentence, while the path under /opt is replaced by an
// ellipsis and the sentence's own full stop stays after it.
TEST(Diagnostics, KeepsOnlyPrivacySafeLastErrorOfAtMost300Characters) {
    EXPECT_EQ(details("Could not open /home/jane/x.png").lastError, std::nullopt);
    EXPECT_EQ(details("Could not start /opt/tools/cjpeg.").lastError, "Could not start ….");
    FeedbackDraft withPrivate = draft("Hi");
    withPrivate.diagnostics = details("Could not open /home/jane/x.png");
    EXPECT_EQ(withPrivate.body().find("jane"), std::string::npos);
    EXPECT_EQ(withPrivate.mailURL().find("jane"), std::string::npos);

    std::string longest;
    // Picks the longest sentence by bytes, whereas the limit counts characters. The comparison
    // below also requires that this sentence gets through unchanged but for the cut at 300.
    for (const auto& entry : Refusals::catalogue()) {
        if (entry.sentence.size() > longest.size())
            longest = entry.sentence;
    }
    const auto safe = *details(longest).lastError;
    EXPECT_EQ(safe, UnicodeText::prefix(longest, 300));
    EXPECT_LE(UnicodeText::characterCount(safe), 300u);
    // Each é is one character but two bytes in UTF-8, so a cut by bytes would leave 150 of them
    // here instead of 300.
    EXPECT_EQ(UnicodeText::prefix(repeated("é", 301), 300), repeated("é", 300));
}

// The edges of success are 200 and 299; 199 and 300 already fall outside. An empty status stands
// for no reply, which gets the sentence about the connection.
TEST(FeedbackDraft, OutcomeOfStatus) {
    struct Case {
        std::optional<long> status;
        FeedbackOutcome outcome;
    } cases[] = {
        {200, {true, std::nullopt}},          {201, {true, std::nullopt}},
        {204, {true, std::nullopt}},          {299, {true, std::nullopt}},
        {199, {false, notAccepted}},          {300, {false, notAccepted}},
        {404, {false, notAccepted}},          {500, {false, notAccepted}},
        {std::nullopt, {false, unreachable}},
    };
    for (const auto& c : cases) {
        // -1 only labels the case without a status in a failure message; outcome() still receives
        // the empty optional.
        SCOPED_TRACE(c.status.value_or(-1));
        EXPECT_EQ(FeedbackDraft::outcome(c.status), c.outcome);
    }
}

TEST(FeedbackDraft, EndpointAndUserAgent) {
    // A host given as an IP address with a port is accepted, but plain http, another path and an
    // empty string are not.
    EXPECT_TRUE(FeedbackDraft::acceptsEndpoint("https://feedback.quorbit.com/api/feedback"));
    EXPECT_TRUE(FeedbackDraft::acceptsEndpoint("https://127.0.0.1:8443/api/feedback"));
    EXPECT_FALSE(FeedbackDraft::acceptsEndpoint("http://feedback.quorbit.com/api/feedback"));
    EXPECT_FALSE(FeedbackDraft::acceptsEndpoint("https://feedback.quorbit.com/api/other"));
    EXPECT_FALSE(FeedbackDraft::acceptsEndpoint(""));
    EXPECT_EQ(FeedbackDraft::userAgent(details()), "Veltrin/2.1 (42)");
    // Raw kinds are matched by exact case: "idea" is known, "Idea" is not.
    EXPECT_EQ(FeedbackKind::idea, feedbackKindFromRaw("idea"));
    EXPECT_EQ(std::nullopt, feedbackKindFromRaw("Idea"));
    EXPECT_EQ(title(FeedbackKind::bug), "Something's wrong");
}

}  // namespace
}  // namespace veltrin
