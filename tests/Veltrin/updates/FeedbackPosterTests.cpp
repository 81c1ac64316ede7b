/*
 * Posts feedback through the real poster to an HTTPS fixture, then compares the reported outcome
 * with what the fixture recorded. The fixture is steered and inspected through named entries:
 * tests put a status or delay before posting and read back the body and headers afterwards.
 * Outcomes arrive through a callback tied to a receiver object, so the tests wait for them on the
 * main thread. A separate test covers the system details that go with a report.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <memory>

#include "Eventually.h"
#include "HttpsFixture.h"
#include "Veltrin/updates/FeedbackPoster.h"
#include "Veltrin/updates/SystemDetails.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinPlatform/system/MachineModel.h"

namespace veltrin {
namespace {

const char* const notAccepted = PlatformWording::feedbackNotAccepted;
// Also the outcome when no request is made for want of an endpoint, or when the certificate isn't
// trusted.
const char* const unreachable = PlatformWording::feedbackUnreachable;

class FeedbackPosterTest : public ::testing::Test {
  protected:
    FeedbackPoster poster(const std::string& path = "/api/feedback") const {
        return FeedbackPoster(server_.url(path), {server_.certificate(), 30, 30, true});
    }

    // Built afresh from fixed values on each call, so a test can compare `draft().body()` with
    // what the server received.
    FeedbackDraft draft() const {
        FeedbackDraft result(Diagnostics("2.1", "42", "Debian GNU/Linux 12", "Box", std::nullopt));
        result.message = "Hello";
        return result;
    }

    // Posts and waits for the outcome on the main thread.
    std::optional<FeedbackOutcome> post(const FeedbackPoster& poster) {
        QObject receiver;
        std::optional<FeedbackOutcome> outcome;
        // The callback writes to a local by reference, so this waits before returning; if the wait
        // runs out, the result is empty and matches no expected outcome.
        poster.post(draft(), &receiver, [&](FeedbackOutcome o) { outcome = o; });
        EXPECT_TRUE(testing::eventually([&] { return outcome.has_value(); }));
        return outcome;
    }

    // GoogleTest builds a new fixture object for each test, so a status or delay set in one
    // doesn't reach the next.
    test::HttpsFixture server_;
};

TEST_F(FeedbackPosterTest, PostsTheBodyWithItsHeadersAndJudgesTheStatus) {
    EXPECT_EQ(post(poster()), (FeedbackOutcome{true, std::nullopt}));
    EXPECT_EQ(server_.read("posted.json"), draft().body());
    const auto headers = server_.read("posted-headers.txt");
    EXPECT_NE(headers.find("Content-Type: application/json"), std::string::npos);
    EXPECT_NE(headers.find("User-Agent: Veltrin/2.1 (42)"), std::string::npos);
    server_.put("post-status", "500");
    EXPECT_EQ(post(poster()), (FeedbackOutcome{false, notAccepted}));
    // A redirect counts as a refusal, just like a server error.
    server_.put("post-status", "302");
    EXPECT_EQ(post(poster()), (FeedbackOutcome{false, notAccepted}));
}

TEST_F(FeedbackPosterTest, WithoutAnAcceptableEndpointOrTrustNothingIsSent) {
    EXPECT_FALSE(poster("/api/other").hasEndpoint());
    EXPECT_EQ(post(poster("/api/other")), (FeedbackOutcome{false, unreachable}));
    const FeedbackPoster untrusted(server_.url("/api/feedback"), {std::nullopt, 30, 30, true});
    EXPECT_EQ(post(untrusted), (FeedbackOutcome{false, unreachable}));
    // Read after both attempts, so it covers the wrong path and the missing certificate alike.
    EXPECT_EQ(server_.read("posted.json"), "");
}

TEST_F(FeedbackPosterTest, AnOutcomeForAReceiverThatIsGoneIsDropped) {
    server_.put("post-delay", "0.5");
    bool called = false;
    auto receiver = std::make_unique<QObject>();
    poster().post(draft(), receiver.get(), [&](FeedbackOutcome) { called = true; });
    // No events are processed between posting and this reset, so the receiver is gone before an
    // answer can be delivered.
    receiver.reset();
    // The body's arrival shows that the request went out, though the temporary poster is already
    // destroyed; without this, `called` could stay false merely because nothing was sent.
    EXPECT_TRUE(testing::eventually([&] { return server_.read("posted.json") == draft().body(); }));
    QTest::qWait(1500);  // the answer comes after the delay, to a receiver that is gone
    EXPECT_FALSE(called);
}

TEST(SystemDetails, NamesTheSystemFromOsRelease) {
    // The first name drops "(bookworm)" from PRETTY_NAME, and equals NAME plus VERSION_ID too;
    // without a version the name stands alone, and empty input gives "Linux".
    struct Case {
        const char* release;
        const char* name;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
         "VERSION_ID=\"12\"\n",
         "Debian GNU/Linux 12"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
        {"NAME='Arch Linux'\n", "Arch Linux"},
        {"", "Linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemDetails::systemName(c.release), c.name);
    }
    const auto here = SystemDetails::diagnostics("2.1", "42", "Original preserved.");
    EXPECT_FALSE(here.system.empty());
    // This machine's model as its firmware names it, or nothing at all where it names none.
    EXPECT_EQ(here.model, machineModel());
    EXPECT_EQ(here.lastError, "Original preserved.");
}

}  // namespace
}  // namespace veltrin
