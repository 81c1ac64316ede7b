/*
 * Exercises ScreenAwake over a private D-Bus against a fake screen saver living on the test's own
 * thread. Desktop::offer() has to succeed before a player connects, except where the service is
 * left out on purpose. Calls reach the saver through the event loop, so outcomes are awaited with
 * eventually() and then read from the saver's `held` and `last`.
 */
#include "Veltrin/video/ScreenAwake.h"

#include <gtest/gtest.h>

#include <QTest>
#include <set>

#include "PrivateBus.h"

namespace veltrin {
namespace {

using test::PrivateBus;

// The desktop's screen saver as far as holds go: it hands out cookies and takes them back.
class ScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

  public slots:
    uint Inhibit(const QString& application, const QString&) {
        applications.insert(application);
        // Cookies count up from 1, so `last` stays at 1 after a first hold even once that hold is
        // given back.
        held.insert(++last);
        return last;
    }
    void UnInhibit(uint cookie) { held.erase(cookie); }

  public:
    std::set<uint> held;
    std::set<QString> applications;
    uint last = 0;
};

// Runs the event loop until `condition` holds; false when it still does not after 5 s. (The
// QTRY macros fail silently outside a QTest run.)
template <typename Condition>
bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, 5000);
}

struct Desktop {
    PrivateBus bus;
    ScreenSaver saver;
    bool offer() {
        // The object is registered before the name, so a caller that finds the service finds its
        // object too.
        auto services = bus.connect("services");
        return bus.started() &&
               services.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                       QDBusConnection::ExportAllSlots) &&
               services.registerService("org.freedesktop.ScreenSaver");
    }
};

TEST(ScreenAwake, HoldsTheScreenWhilePlayingAndGivesItBackOnPauseAndClose) {
    Desktop desktop;
    ASSERT_TRUE(desktop.offer());
    {
        ScreenAwake awake(desktop.bus.connect("player"));
        awake.hold(true);
        // A repeated hold must not take a second cookie, which would make `held` 2 below.
        awake.hold(true);
        EXPECT_TRUE(eventually([&] { return awake.isHeld(); }));
        EXPECT_EQ(desktop.saver.held.size(), 1u);
        EXPECT_EQ(desktop.saver.applications, std::set<QString>{"Veltrin"});

        awake.hold(false);
        EXPECT_TRUE(eventually([&] { return desktop.saver.held.empty(); }));
        EXPECT_FALSE(awake.isHeld());

        awake.hold(true);
        EXPECT_TRUE(eventually([&] { return desktop.saver.held.size() == 1u; }));
    }
    EXPECT_TRUE(eventually([&] { return desktop.saver.held.empty(); }));
}

TEST(ScreenAwake, AHoldReleasedBeforeItsAnswerIsGivenBackWhenItArrives) {
    Desktop desktop;
    ASSERT_TRUE(desktop.offer());
    ScreenAwake awake(desktop.bus.connect("player"));
    awake.hold(true);
    // No event loop runs between the two calls, so the saver cannot have answered the first yet.
    awake.hold(false);
    // `held` also starts out empty; waiting for `last` first proves that the hold arrived before
    // its return is checked.
    ASSERT_TRUE(eventually([&] { return desktop.saver.last == 1u; }));
    EXPECT_TRUE(eventually([&] { return desktop.saver.held.empty(); }));
    EXPECT_FALSE(awake.isHeld());
}

TEST(ScreenAwake, AHoldAnsweredAfterThePreviewClosedIsGivenBack) {
    Desktop desktop;
    ASSERT_TRUE(desktop.offer());
    {
        ScreenAwake awake(desktop.bus.connect("player"));
        awake.hold(true);
    }
    ASSERT_TRUE(eventually([&] { return desktop.saver.last == 1u; }));
    EXPECT_TRUE(eventually([&] { return desktop.saver.held.empty(); }));
}

TEST(ScreenAwake, WithoutTheServicePlaybackGoesOn) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    ScreenAwake awake(bus.connect("player"));
    awake.hold(true);
    // Runs the event loop so that a failed call has time to be reported.
    QTest::qWait(100);
    EXPECT_FALSE(awake.isHeld());
    awake.hold(false);
}

}  // namespace
}  // namespace veltrin

#include "ScreenAwakeTests.moc"
