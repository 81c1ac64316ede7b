#include "Veltrin/base/AlertKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Eventually.h"
#include "FakeClock.h"
#include "Veltrin/base/ButtonKeys.h"

namespace veltrin {
namespace {

testing::FakeClock& alertClock() {
    static testing::FakeClock clock;
    return clock;
}

void send(QWidget* to, QEvent::Type type, Qt::Key key, bool repeated) {
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "", repeated);
    QApplication::sendEvent(to, &event);
}

// An alert that comes up while keys are pressed for the window under it answers none of them:
// not a key already down as it showed, nor the repeats of a key held down, nor a key pressed in
// its first moment on the screen. Once it was there to be read, Space, Return and Escape each
// answer it.
TEST(AlertKeys, AnAlertAnswersOnlyKeysPressedForIt) {
    ButtonKeys::install();
    AlertKeys::install(alertClock());
    QPushButton window("Play");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        window.setFocus();
        send(&window, QEvent::KeyPress, key, false);
        QMessageBox alert(QMessageBox::Warning, "Nothing was added", "Nothing was added",
                          QMessageBox::Ok, &window);
        alert.open();
        ASSERT_TRUE(testing::eventually([&] {
            return alert.isAncestorOf(QApplication::focusWidget());
        })) << "the alert has the keyboard";
        auto* focused = QApplication::focusWidget();
        send(focused, QEvent::KeyRelease, key, false);
        EXPECT_TRUE(alert.isVisible()) << "a key pressed before it showed";
        send(focused, QEvent::KeyPress, key, false);
        send(focused, QEvent::KeyRelease, key, false);
        EXPECT_TRUE(alert.isVisible()) << "a key pressed as it showed, before it could be read";
        alertClock().advance(AlertKeys::readingSeconds);
        for (int repeat = 0; repeat < 3; ++repeat) {
            send(focused, QEvent::KeyPress, key, true);
            send(focused, QEvent::KeyRelease, key, true);
        }
        EXPECT_TRUE(alert.isVisible()) << "a key held down";
        QTest::keyClick(focused, key);
        EXPECT_FALSE(alert.isVisible()) << "a key pressed for it";
    }
}

}  // namespace
}  // namespace veltrin
