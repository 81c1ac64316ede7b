/*
 * Tests the plain message boxes of the standard update driver by finding each one on screen and
 * pressing its buttons. The driver's calls return while the box is still open, and the answer
 * comes later through the callback.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Eventually.h"
#include "Veltrin/updates/StandardUserDriver.h"

namespace veltrin {
namespace {

// Finds a box by object name among the top-level windows, since the driver hands out no pointer.
// Hidden boxes are skipped, so one already closed is not mistaken for the current one. Returns
// null if none appears in time.
QMessageBox* openBox(const char* name) {
    QMessageBox* found = nullptr;
    const bool shown = testing::eventually([&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->objectName() == name && box->isVisible())
                found = box;
        }
        return found != nullptr;
    });
    return shown ? found : nullptr;
}

TEST(StandardUserDriver, AFoundUpdateShowsItsNotesAsPlainTextAndRepliesOnce) {
    StandardUserDriver driver("1.0", nullptr);
    std::vector<UpdateChoice> answers;
    AppcastItem item;
    item.displayVersion = "2.1";
    item.notes = "<b>Faster</b>";
    driver.showUpdateFound(item, FoundUpdateState{true},
                           [&](UpdateChoice c) { answers.push_back(c); });
    auto* box = openBox("updateQuestion");
    ASSERT_NE(box, nullptr);
    // The notes come from the feed, so their tags must show as typed and not be rendered.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "Veltrin 2.1 is available; you have 1.0. Install it now?");
    EXPECT_EQ(box->detailedText(), "<b>Faster</b>");
    // Install is the default button, so the Enter key would give the same answer.
    box->defaultButton()->click();
    EXPECT_EQ(answers, std::vector<UpdateChoice>{UpdateChoice::install});
}

TEST(StandardUserDriver, ErrorsAreAcknowledged) {
    StandardUserDriver driver("1.0", nullptr);
    bool acknowledged = false;
    driver.showUpdaterError("Nope.", [&] { acknowledged = true; });
    auto* box = openBox("updateNotice");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Nope.");
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(acknowledged);
}

}  // namespace
}  // namespace veltrin
