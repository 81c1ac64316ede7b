/*
 * Checks the rules behind updating as plain values: what state an update is in, how far it has
 * come, what the user is offered, which feed is accepted and when to check. UpdateEvents move an
 * UpdateActivity from state to state, while a separate set of events is applied in order to an
 * UpdateProgress. UpdateControl joins the two with a busy flag to give the pill. The feed,
 * schedule, install decision, held reply and reminder are tested on their own. Most tests are
 * tables whose case name is traced when a check fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "VeltrinCore/updates/HeldReply.h"
#include "VeltrinCore/updates/PillInstallDecision.h"
#include "VeltrinCore/updates/UpdateActivity.h"
#include "VeltrinCore/updates/UpdateControl.h"
#include "VeltrinCore/updates/UpdateFeedPolicy.h"
#include "VeltrinCore/updates/UpdateProgress.h"
#include "VeltrinCore/updates/UpdateReminder.h"
#include "VeltrinCore/updates/UpdateSchedule.h"

namespace veltrin {
namespace {

using Kind = UpdateEvent::Kind;
using Event = UpdateProgress::Event;

// Crosses three starting states with five events. An install under way is not displaced by a newly
// found version or by the user attending to it; it ends when aborted or when the session finishes,
// and goes to idle. A waiting version outlives those two events, so the offer is not lost, and is
// cleared by being attended to or replaced by a newer find.
TEST(UpdateActivity, Transitions) {
    const auto idle = UpdateActivity::idle();
    const auto waiting = UpdateActivity::waiting("2.0");
    const auto installing = UpdateActivity::installing();
    struct Case {
        const char* name;
        UpdateActivity from;
        UpdateEvent event;
        UpdateActivity to;
    } cases[] = {
        {"found from idle", idle, UpdateEvent::found("2.1"), UpdateActivity::waiting("2.1")},
        {"found replaces", waiting, UpdateEvent::found("2.1"), UpdateActivity::waiting("2.1")},
        {"found installing", installing, UpdateEvent::found("2.1"), installing},
        {"attended idle", idle, UpdateEvent::of(Kind::attended), idle},
        {"attended waiting", waiting, UpdateEvent::of(Kind::attended), idle},
        {"attended installing", installing, UpdateEvent::of(Kind::attended), installing},
        {"download idle", idle, UpdateEvent::of(Kind::downloadStarted), installing},
        {"download waiting", waiting, UpdateEvent::of(Kind::downloadStarted), installing},
        {"download installing", installing, UpdateEvent::of(Kind::downloadStarted), installing},
        {"aborted idle", idle, UpdateEvent::of(Kind::installAborted), idle},
        {"aborted waiting", waiting, UpdateEvent::of(Kind::installAborted), waiting},
        {"aborted installing", installing, UpdateEvent::of(Kind::installAborted), idle},
        {"finished idle", idle, UpdateEvent::of(Kind::sessionFinished), idle},
        {"finished waiting", waiting, UpdateEvent::of(Kind::sessionFinished), waiting},
        {"finished installing", installing, UpdateEvent::of(Kind::sessionFinished), idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.from.applying(c.event), c.to);
    }
    // Files are refused while an update installs, but still accepted while one merely waits.
    EXPECT_FALSE(installing.acceptsFiles());
    EXPECT_TRUE(waiting.acceptsFiles());
    EXPECT_EQ(waiting.waitingVersion(), "2.0");
    EXPECT_EQ(idle.waitingVersion(), std::nullopt);
}

// Applies the events in the order given to a fresh progress, so a test can state a whole history
// in one list.
UpdateProgress progressAfter(std::initializer_list<Event> events) {
    UpdateProgress progress;
    for (const auto& event : events)
        progress.apply(event);
    return progress;
}

// The download fills the first 0.85 and extraction the remaining 0.15. Half of 1000 gives 0.5 *
// 0.85 = 0.425, and half extracted gives 0.85 + 0.5 * 0.15 = 0.925. Without an announced length
// the fraction stays 0. Extraction shares are held between 0 and 1 (NaN counts as 0), and a
// smaller share after a larger one does not move the bar back.
TEST(UpdateProgress, FillsDownloadThenExtraction) {
    struct Case {
        const char* name;
        // The list refers to elements it does not own. They live as long as `cases` because they
        // are braced directly in its initializer; a list made elsewhere and copied in could be
        // left pointing at elements that are gone.
        std::initializer_list<Event> events;
        double fraction;
        UpdateProgress::Phase phase;
    } cases[] = {
        {"half of the download",
         {Event::expectedLength(1000), Event::received(500)},
         0.425,
         UpdateProgress::Phase::downloading},
        {"more than announced",
         {Event::expectedLength(1000), Event::received(500), Event::received(600)},
         0.85,
         UpdateProgress::Phase::downloading},
        {"unknown length", {Event::received(500)}, 0, UpdateProgress::Phase::downloading},
        {"half extracted",
         {Event::extracting(0), Event::extracting(0.5)},
         0.925,
         UpdateProgress::Phase::extracting},
        {"over extracted", {Event::extracting(2)}, 1, UpdateProgress::Phase::extracting},
        {"negative extraction", {Event::extracting(-1)}, 0.85, UpdateProgress::Phase::extracting},
        {"NaN extraction",
         {Event::extracting(std::nan(""))},
         0.85,
         UpdateProgress::Phase::extracting},
        {"never back",
         {Event::extracting(0.5), Event::extracting(0.2)},
         0.925,
         UpdateProgress::Phase::extracting},
        {"restart",
         {Event::expectedLength(10), Event::received(9), Event::downloadStarted()},
         0,
         UpdateProgress::Phase::downloading},
        {"installing",
         {Event::received(3), Event::installing()},
         1,
         UpdateProgress::Phase::installing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto progress = progressAfter(c.events);
        // Compared with a tolerance of a few units in the last place, since values such as 0.85
        // have no exact binary form.
        EXPECT_DOUBLE_EQ(progress.fraction, c.fraction);
        EXPECT_EQ(progress.phase, c.phase);
    }
    // Received events carry the size of a piece, not a running total: 500 + 600 makes 1100. The
    // count runs on past the announced 1000; only the fraction is capped.
    const auto more =
        progressAfter({Event::expectedLength(1000), Event::received(500), Event::received(600)});
    EXPECT_EQ(more.received, 1100u);
    // A restarted download has to equal a new progress in full. If the old length or count were
    // kept, the next piece would be added to stale numbers.
    const auto restarted = progressAfter({Event::expectedLength(10), Event::received(9),
                                          Event::extracting(0.4), Event::downloadStarted()});
    EXPECT_EQ(restarted, UpdateProgress{});
}

// An idle activity has no pill. A waiting one names its version and can be pressed unless the app
// is busy, when the reason is given. An installing one cannot be pressed and gives no reason, even
// if busy.
TEST(UpdateControl, Pill) {
    using Pill = UpdateControl::Pill;
    const std::string reason =
        "Updating restarts Veltrin. Save or clear what is in the list first.";
    // Ten bytes with no announced length: the pill says it is downloading but carries no fraction,
    // rather than showing 0.
    const auto downloading = progressAfter({Event::received(10)});
    const auto extracting = progressAfter({Event::extracting(0.5)});
    struct Case {
        const char* name;
        UpdateActivity activity;
        bool busy;
        std::optional<UpdateProgress> progress;
        std::optional<Pill> pill;
    } cases[] = {
        {"idle", UpdateActivity::idle(), false, std::nullopt, std::nullopt},
        {"waiting busy", UpdateActivity::waiting("2.0"), true, std::nullopt,
         Pill{"Update to 2.0", false, reason, std::nullopt}},
        {"waiting free", UpdateActivity::waiting("2.0"), false, std::nullopt,
         Pill{"Update to 2.0", true, std::nullopt, std::nullopt}},
        {"installing bare", UpdateActivity::installing(), false, std::nullopt,
         Pill{"Installing update…", false, std::nullopt, std::nullopt}},
        {"downloading unknown length", UpdateActivity::installing(), false, downloading,
         Pill{"Downloading update…", false, std::nullopt, std::nullopt}},
        {"extracting", UpdateActivity::installing(), true, extracting,
         Pill{"Installing update…", false, std::nullopt, 0.925}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UpdateControl(c.activity, c.busy, c.progress).pill, c.pill);
    }
}

// Without the test key the production address has to match letter for letter, so even a capital in
// its host is refused. With the key the production host is refused in upper or lower case, and
// another feed needs https, a host with a dot, port 443 or none, and a path ending in appcast.xml,
// with no user, query or fragment. Even a bare ? at the end is refused.
TEST(UpdateFeedPolicy, Resolve) {
    const std::string production = UpdateFeedPolicy::production;
    const std::string test = "https://feed.example.org/beta/appcast.xml";
    struct Case {
        const char* name;
        std::optional<std::string> feed;
        bool testKey;
        bool accepted;
    } cases[] = {
        {"nothing declared", std::nullopt, false, false},
        {"production", production, false, true},
        {"production other case", "https://Updates.quorbit.com/veltrin/appcast.xml", false, false},
        {"test feed without key", test, false, false},
        {"production with key", production, true, false},
        {"production host upper case with key", "https://UPDATES.quorbit.com/x/appcast.xml", true,
         false},
        {"test feed", test, true, true},
        {"port 443", "https://feed.example.org:443/appcast.xml", true, true},
        {"port 8443", "https://feed.example.org:8443/appcast.xml", true, false},
        {"query", test + "?a=1", true, false},
        {"empty query", test + "?", true, false},
        {"fragment", test + "#top", true, false},
        {"user", "https://me@feed.example.org/appcast.xml", true, false},
        {"password", "https://me:pw@feed.example.org/appcast.xml", true, false},
        {"plain http", "http://feed.example.org/appcast.xml", true, false},
        {"dotless host", "https://localhost/appcast.xml", true, false},
        {"other path", "https://feed.example.org/feed.xml", true, false},
        {"not a URL", "https://feed example.org/appcast.xml", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted feed comes back exactly as given, with a written :443 still in it.
        EXPECT_EQ(UpdateFeedPolicy::resolve(c.feed, c.testKey), c.accepted ? c.feed : std::nullopt);
    }
}

// Of the three pairs tried, mayCheck refuses only the one where both arguments are true.
TEST(UpdateSchedule, ChecksAndActivation) {
    EXPECT_TRUE(UpdateSchedule::mayCheck(false, true));
    EXPECT_FALSE(UpdateSchedule::mayCheck(true, true));
    EXPECT_TRUE(UpdateSchedule::mayCheck(true, false));
    // With no earlier check recorded, activation checks at once. Otherwise the gap has to reach
    // 1800: 1799 is too short, and 1800 itself is enough.
    EXPECT_TRUE(UpdateSchedule::checksOnActivation(std::nullopt, 5));
    EXPECT_FALSE(UpdateSchedule::checksOnActivation(1000, 1000 + 1799));
    EXPECT_TRUE(UpdateSchedule::checksOnActivation(1000, 1000 + 1800));
}

TEST(PillInstallDecision, InstallsOnlyWhenAllHold) {
    // The three low bits of 0 to 7 run through all eight combinations of the flags. A masked bit
    // counts as true when it is not zero, so bits & 4 works although it gives 4. Only 7 (1 + 2 +
    // 4) sets all three.
    for (int bits = 0; bits < 8; ++bits) {
        SCOPED_TRACE(bits);
        const auto decision = decidePillInstall(bits & 1, bits & 2, bits & 4);
        EXPECT_EQ(decision == PillInstallDecision::installNow, bits == 7);
    }
}

// The callback tries to answer again while it is still running and has to be refused. The reply
// must therefore count as answered before the callback is called; if it were marked afterwards,
// the inner answer would call the callback again without end. `calls` adds up the values, so 1 at
// the end also shows that the inner 5 never arrived.
TEST(HeldReply, AnswersOnceAlsoFromInside) {
    int calls = 0;
    HeldReply<int>* self = nullptr;
    HeldReply<int> held([&](int value) {
        calls += value;
        EXPECT_FALSE(self->answer(5));
    });
    // Set after construction and before the first answer, because the callback reaches the reply
    // through this pointer.
    self = &held;
    EXPECT_FALSE(held.isAnswered());
    EXPECT_TRUE(held.answer(1));
    EXPECT_FALSE(held.answer(1));
    EXPECT_TRUE(held.isAnswered());
    EXPECT_EQ(calls, 1);
}

// With no reminder the texts are empty, so they can be read without asking isVisible() first. The
// busy sentence is worded differently from the pill's reason in UpdateControl, so a change to one
// has to leave the other's test alone.
TEST(UpdateReminder, Texts) {
    EXPECT_FALSE(UpdateReminder::none().isVisible());
    EXPECT_EQ(UpdateReminder::none().title(), "");
    EXPECT_EQ(UpdateReminder::none().detail(), "");
    const UpdateReminder busy{"2.1", true};
    EXPECT_FALSE(busy.isActionable());
    EXPECT_EQ(busy.title(), "Veltrin 2.1 is available");
    EXPECT_EQ(busy.detail(),
              "Updating restarts Veltrin. Finish or save what is in the list first.");
    const UpdateReminder free{"2.1", false};
    EXPECT_TRUE(free.isActionable());
    EXPECT_EQ(free.detail(), "Updating restarts Veltrin.");
    EXPECT_EQ(free.actionTitle(), "Update");
}

}  // namespace
}  // namespace veltrin
