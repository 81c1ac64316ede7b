/*
 * Builds the sheet from hand-made versions and inspects its child widgets by object name and label
 * text. One test follows a single version through unfolding the smaller changes and accepting with
 * Return; the other compares the layouts for two versions and for none.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Veltrin/updates/WhatsNewSheet.h"

namespace veltrin {
namespace {

// Only this version has smaller changes, so a sheet with both versions has a single toggle.
const WhatsNewVersion newer{"2.1", {{"Faster PDFs", "<b>not bold</b>"}}, {"One", "Two"}};
const WhatsNewVersion older{"2.0", {{"Lighter videos", "d"}}, {}};

// The search is recursive, so labels nested inside sections are included, whether visible or not.
std::vector<QString> texts(const WhatsNewSheet& sheet) {
    std::vector<QString> result;
    for (const auto* label : sheet.findChildren<QLabel*>())
        result.push_back(label->text());
    return result;
}

bool shows(const WhatsNewSheet& sheet, const QString& text) {
    const auto all = texts(sheet);
    return std::find(all.begin(), all.end(), text) != all.end();
}

TEST(WhatsNewSheet, OneVersionHasNoHeadingAndItsSmallerChangesFolded) {
    WhatsNewSheet sheet("2.1", {newer});
    // A child widget counts as visible only when its ancestors are shown, so the isVisible checks
    // below need the sheet on screen first.
    sheet.show();
    EXPECT_EQ(sheet.findChild<QLabel*>("title")->text(), "What's New in Veltrin 2.1");
    EXPECT_EQ(sheet.findChildren<QLabel*>("versionHeading").size(), 0);
    EXPECT_TRUE(shows(sheet, "<b>not bold</b>"));
    auto* toggle = sheet.findChild<QToolButton*>("smallerToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "And a few smaller things");
    auto* one = sheet.findChild<QWidget*>("smaller")->findChildren<QLabel*>().at(1);
    EXPECT_FALSE(one->isVisible());
    toggle->click();
    EXPECT_TRUE(one->isVisible());
    QSignalSpy finished(&sheet, &QDialog::finished);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(WhatsNewSheet, TwoVersionsHaveHeadingsAndNoneShowsTheEmptyNote) {
    WhatsNewSheet both("2.1", {newer, older});
    EXPECT_EQ(both.findChildren<QLabel*>("versionHeading").size(), 2);
    EXPECT_TRUE(shows(both, "Veltrin 2.0"));
    EXPECT_EQ(both.findChildren<QToolButton*>("smallerToggle").size(), 1);
    EXPECT_EQ(both.width(), 520);
    WhatsNewSheet empty("2.1", {});
    EXPECT_TRUE(shows(empty, "Doz hasn't written this one up yet."));
}

}  // namespace
}  // namespace veltrin
