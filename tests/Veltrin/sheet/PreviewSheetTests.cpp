#include "Veltrin/sheet/PreviewSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

#include "Eventually.h"
#include "FakeQueue.h"
#include "Legibility.h"
#include "MainLoopGaps.h"
#include "PDFPages.h"
#include "StalledMount.h"
#include "TestSupport.h"
#include "Veltrin/base/ButtonKeys.h"
#include "Veltrin/preview/ComparisonSurface.h"
#include "Veltrin/preview/ComparisonView.h"
#include "Veltrin/preview/PairLoader.h"
#include "Veltrin/preview/SegmentedPicker.h"
#include "Veltrin/preview/VideoComparisonView.h"
#include "Veltrin/preview/VideoFactsTable.h"
#include "Veltrin/preview/VideoTransport.h"
#include "Veltrin/sheet/ChoiceButton.h"
#include "Veltrin/sheet/ElidedLabel.h"
#include "Veltrin/sheet/PreviewArea.h"
#include "Veltrin/window/ContentView.h"
#include "Veltrin/window/RowProgress.h"
#include "VeltrinCore/preview/VideoComparisonLayout.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinCore/wording/PreviewWording.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/FileDigest.h"
#include "VeltrinPlatform/files/SourceFacts.h"
#include "VideoFixtures.h"

// Failures name the texts they compare.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace veltrin {
namespace {

using test::FakeQueue;
using testing::bandedPNG;
using testing::writeFile;
using testing::writePDF;

const PreviewSlot webp = PreviewSlot::of(Alternative::webp);

WorkerResult ready(const std::string& artifact, std::int64_t bytes,
                   const std::string& message = "") {
    return WorkerResult(Outcome::ready, message, 10'000, bytes, artifact);
}

class PreviewSheetTest : public ::testing::Test {
  protected:
    // A finished job of `source` whose own copy `artifact` lies in the folder "<source>.run".
    Job& finished(const std::string& source, const std::string& artifact,
                  const std::string& message = "") {
        Job& job = queue_.put((folder_ / source).string(), JobState::ready);
        job.scratch = folder_ / (source + ".run");
        std::filesystem::create_directories(*job.scratch);
        job.response = ready(artifact, 9'000, message);
        return job;
    }
    // A finished image job over real pictures: the original and its copy.
    Job& image(const std::string& source = "a.png") {
        writeFile(folder_ / source, bandedPNG(64, 48));
        Job& job = finished(source, "result.png", "Palette");
        writeFile(*job.scratch / "result.png", bandedPNG(64, 48));
        return job;
    }
    // The alternative made in the folder "<source>.<artifact>" as a real picture.
    void made(Job& job, Alternative alternative, const std::string& artifact) {
        const auto scratch = folder_ / (job.source.filename().string() + "." + artifact);
        std::filesystem::create_directories(scratch);
        writeFile(scratch / artifact, bandedPNG(64, 48));
        job.alternatives.insert_or_assign(
            alternative, AlternativeState::done(*Candidate::make(scratch, ready(artifact, 4'000))));
    }
    // The job read its original as it is now, as a run does, and its content.
    static void read(Job& job) {
        job.sourceRead = SourceFacts::of(job.source).identity;
        job.sourceDigest = fileSHA256Hex(job.source);
    }
    PreviewSheet& open(const Job& job) {
        sheet_ = std::make_unique<PreviewSheet>(job.id, queue_);
        sheet_->resize(800, 600);
        sheet_->show();
        settle();
        return *sheet_;
    }
    void settle() {
        ASSERT_TRUE(testing::eventually(
            [&] { return !sheet_->loader().loading() && !sheet_->loader().waitingForOriginal(); }));
    }
    ComparisonView* view() const { return sheet_->area()->comparison(); }
    std::vector<QString> titles() const {
        std::vector<QString> shown;
        for (auto* button : sheet_->choiceButtons())
            shown.push_back(button->title()->text() + (button->isShown() ? " *" : ""));
        return shown;
    }

    testing::TemporaryFolder folder_;
    FakeQueue queue_;
    std::unique_ptr<PreviewSheet> sheet_;
};

TEST_F(PreviewSheetTest, OpensOnTheChosenCopyAndPickingAnotherKeepsTheDivider) {
    Job& job = image();
    made(job, Alternative::webp, "result.webp");
    job.chosen = webp;
    auto& sheet = open(job);
    EXPECT_EQ(queue_.calls, (std::vector<std::string>{"preview opened a.png"}));
    EXPECT_EQ(sheet.headline()->text(), "a.png");
    EXPECT_EQ(titles(), (std::vector<QString>{"Veltrin", "As WebP *"}));
    EXPECT_EQ(sheet.area()->current(), view());
    ASSERT_TRUE(view()->pair());
    const auto webpPair = view()->pair()->id;
    EXPECT_EQ(sheet.savesAs()->text(), "Saves as a-veltrin.webp next to the original");
    EXPECT_EQ(sheet.saveButton()->toolTip(),
              "Saves a-veltrin.webp next to the original. Nothing is replaced.");
    EXPECT_TRUE(sheet.note()->isHidden());

    EXPECT_EQ(view()->accessibleValue(), "50 percent original");
    auto* surface = view()->findChild<ComparisonSurface*>();
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(surface->width() / 4, 100));
    const double fraction = sheet.comparison().fraction();
    EXPECT_LT(fraction, 0.4);

    QTest::mouseClick(sheet.choiceButtons()[0], Qt::LeftButton);
    EXPECT_EQ(queue_.calls.back(), "choose a.png");
    EXPECT_EQ(sheet.requested(), PreviewSlot::result());
    EXPECT_EQ(titles(), (std::vector<QString>{"Veltrin *", "As WebP"}));
    EXPECT_EQ(view()->pair()->id, webpPair) << "the old pair stays until the new one is loaded";
    settle();
    EXPECT_NE(view()->pair()->id, webpPair);
    EXPECT_EQ(sheet.comparison().fraction(), fraction);
    EXPECT_EQ(sheet.noteText()->text(), "Palette");
    EXPECT_EQ(sheet.savesAs()->text(), "Saves as a-veltrin.png next to the original");

    // Neither another change of the job nor another size loads the pair again.
    const auto shown = view()->pair()->id;
    queue_.list[0].detail = "Ready";
    queue_.publish();
    sheet.resize(900, 700);
    EXPECT_FALSE(sheet.loader().loading());
    EXPECT_EQ(view()->pair()->id, shown);

    // A double-click zooms; the first Escape leaves the 100 % view, the second closes the sheet.
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QTest::mouseDClick(surface, Qt::LeftButton, {}, QPoint(surface->width() / 2, 100));
    EXPECT_TRUE(sheet.comparison().loupe());
    EXPECT_NE(sheet.caption()->text().toStdString(), PreviewComparison().caption());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.comparison().loupe());
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

// A copy that would be made from the original is asked for only while the original is there to
// be read; meanwhile its button says what lets it be made.
TEST_F(PreviewSheetTest, ButtonsFollowTheStateOfTheirCopy) {
    // A HEIC's own copy is a re-save nobody checked: nothing shows until JPEG is made.
    const auto made = *Candidate::make(folder_ / "p.jpeg", ready("result.jpg", 4'000));
    const struct {
        const char* name;
        std::optional<AlternativeState> jpeg;
        bool enabled;
        const char* help;
        const char* call;  // what a click asks of the queue
        SourceStanding original = SourceStanding::asRead;
    } cases[] = {
        {"not asked for", std::nullopt, true, "Opens everywhere \u00b7 click to try",
         "alternative p.heic"},
        {"queued", AlternativeState::queued(), false, "Queued", nullptr},
        {"running", AlternativeState::running(), false, "Making it\u2026", nullptr},
        {"refused for room", AlternativeState::failed(ScratchBudget::notMadeYet), true,
         ScratchBudget::notMadeYet, "alternative p.heic"},
        {"not asked for, its original away", std::nullopt, false, Refusals::originalMissingOffer,
         nullptr, SourceStanding::missing},
        {"refused for room, its original unreadable",
         AlternativeState::failed(ScratchBudget::notMadeYet), false,
         Refusals::originalUnreadableOffer, nullptr, SourceStanding::unreadable},
        {"made", AlternativeState::done(made), true, "Show As JPEG against the original",
         "choose p.heic"},
    };
    Job& job = finished("p.heic", "result.heic");
    auto& sheet = open(job);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_.list[0].alternatives.clear();
        if (c.jpeg)
            queue_.list[0].alternatives.emplace(Alternative::jpeg, *c.jpeg);
        queue_.list[0].sourceStanding = c.original;
        queue_.calls.clear();
        queue_.publish();
        auto* veltrin = sheet.choiceButtons().at(0);
        auto* jpeg = sheet.choiceButtons().at(1);
        EXPECT_EQ(veltrin->toolTip(), "Show Veltrin against the original");
        EXPECT_EQ(jpeg->title()->text(), "As JPEG");
        EXPECT_EQ(jpeg->isEnabled(), c.enabled);
        EXPECT_EQ(jpeg->toolTip(), c.help);
        QTest::mouseClick(jpeg, Qt::LeftButton);
        EXPECT_EQ(queue_.calls,
                  c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
        EXPECT_EQ(sheet.requested(), c.jpeg == AlternativeState::done(made)
                                         ? std::optional(PreviewSlot::of(Alternative::jpeg))
                                         : std::nullopt);
    }
    // Shown without a picture to show: the file was never made.
    EXPECT_TRUE(sheet.saveButton()->isVisible());
    settle();
    EXPECT_EQ(sheet.area()->current(), sheet.area()->sentence()->parentWidget());
    EXPECT_EQ(sheet.area()->sentence()->text(), PairLoader::unavailableSentence);

    // The labels draw in their own colours, not the button's: the saving in green, and the
    // state of a copy that cannot be asked for as dark as on a button that can.
    const auto darkest = [](QLabel* label) {
        const auto image = label->grab().toImage();
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    const auto saving = sheet.choiceButtons().at(0)->saving()->grab().toImage();
    bool green = false;
    for (int y = 0; y < saving.height(); ++y)
        for (int x = 0; x < saving.width(); ++x)
            green = green || qGreen(saving.pixel(x, y)) > qRed(saving.pixel(x, y)) + 40;
    EXPECT_TRUE(green);
    queue_.list[0].alternatives.clear();
    queue_.publish();
    const int askable = darkest(sheet.choiceButtons().at(1)->size());
    queue_.list[0].alternatives.emplace(Alternative::jpeg, AlternativeState::queued());
    queue_.publish();
    EXPECT_FALSE(sheet.choiceButtons().at(1)->isEnabled());
    EXPECT_LE(darkest(sheet.choiceButtons().at(1)->size()), askable + 10);
}

TEST_F(PreviewSheetTest, WithNothingToShowThePlaceholderStandsWithoutSave) {
    Job& job = finished("p.heic", "result.heic");
    auto& sheet = open(job);
    EXPECT_EQ(sheet.area()->current(), sheet.area()->sentence()->parentWidget());
    EXPECT_EQ(sheet.area()->sentence()->text(), PreviewSheet::nothingToCompare);
    EXPECT_FALSE(sheet.saveButton()->isVisible());
    EXPECT_FALSE(sheet.savesAs()->isVisible());
    EXPECT_TRUE(sheet.doneButton()->isVisible());

    // The job leaves the list behind the sheet's back.
    queue_.list.clear();
    queue_.publish();
    EXPECT_EQ(sheet.headline()->text(), "/");
    EXPECT_TRUE(sheet.choiceButtons().empty());
    EXPECT_EQ(sheet.area()->sentence()->text(), PreviewSheet::nothingToCompare);
}

// Asked for "As JPEG" with nothing else to show, the sheet says the copy is being made and how
// far it is, not to pick an option, and gives no hint on dragging a divider it does not show.
TEST_F(PreviewSheetTest, WhileACopyIsMadeTheAreaSaysSoWithItsProgress) {
    Job& job = finished("p.heic", "result.heic");
    job.chosen = PreviewSlot::of(Alternative::jpeg);
    job.alternatives.emplace(Alternative::jpeg, AlternativeState::running(0.4));
    auto& sheet = open(job);
    auto* area = sheet.area();
    EXPECT_EQ(area->current(), area->progress());
    EXPECT_EQ(area->making()->text(), "Making the JPEG copy\u2026");
    EXPECT_EQ(area->progress()->maximum(), 100);
    EXPECT_EQ(area->progress()->value(), 40);
    EXPECT_FALSE(area->progress()->isSweeping());
    EXPECT_EQ(area->progress()->accessibleName(), "Making the JPEG copy\u2026");
    EXPECT_TRUE(sheet.caption()->isHidden());
    EXPECT_FALSE(sheet.saveButton()->isVisible());

    // Nothing done yet: the bar moves rather than stand empty, which looks like a text field.
    queue_.list[0].alternatives.at(Alternative::jpeg) = AlternativeState::running(0.0);
    queue_.publish();
    EXPECT_EQ(area->making()->text(), "Making the JPEG copy\u2026");
    EXPECT_EQ(area->progress()->maximum(), 0) << "a bar that only moves";
    EXPECT_TRUE(area->progress()->isSweeping());

    queue_.list[0].alternatives.at(Alternative::jpeg) = AlternativeState::queued();
    queue_.publish();
    EXPECT_EQ(area->making()->text(), "Waiting to make the JPEG copy\u2026");
    EXPECT_EQ(area->progress()->maximum(), 0) << "a bar that only moves";

    queue_.list[0].alternatives.at(Alternative::jpeg) = AlternativeState::failed("No room.");
    queue_.publish();
    EXPECT_EQ(area->current(), area->sentence()->parentWidget());
    EXPECT_EQ(area->sentence()->text(), PreviewSheet::nothingToCompare);
    EXPECT_TRUE(sheet.caption()->isHidden());

    // A copy on show brings its hint back.
    queue_.list.clear();
    open(image());
    EXPECT_EQ(sheet_->area()->current(), view());
    EXPECT_FALSE(sheet_->caption()->isHidden());
}

// Decoding the pictures to compare can take seconds (a large HEIC): meanwhile the area says what
// it is doing, in words and as the bar's name, instead of showing a bar alone.
TEST_F(PreviewSheetTest, WhileThePicturesLoadTheAreaSaysSo) {
    const Job& job = image();
    PreviewSheet sheet(job.id, queue_);
    ASSERT_TRUE(sheet.loader().loading());
    auto* area = sheet.area();
    EXPECT_EQ(area->current(), area->progress());
    EXPECT_EQ(area->making()->text(), "Loading the original and the copy\u2026");
    EXPECT_FALSE(area->making()->isHidden());
    EXPECT_EQ(area->progress()->accessibleName(), "Loading the original and the copy\u2026");
    EXPECT_EQ(area->progress()->maximum(), 0) << "a bar that only moves";
}

// The original on a share that stops answering, its copy in the scratch folder: the sheet
// shows the copy at once, the original's side saying that it loads and then, as long after as a
// row waits, that its share isn't answering, while the window keeps answering; once the share
// answers, the original fills in. A PDF's first page shows whole from the worker's renderings,
// and its second page shows the copy the same way.
TEST_F(PreviewSheetTest, ACopyShowsWhileItsOriginalsShareIsNotAnswering) {
    testing::StalledMount share(folder_ / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    const struct {
        const char* name;
        std::string source;
        std::string artifact;
        bool turns;  // to the second page, which the worker did not render
    } cases[] = {{"a photo", "a.png", "result.png", false},
                 {"a PDF's second page", "doc.pdf", "result.pdf", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_.list.clear();
        Job& job = queue_.put((share.mount() / c.source).string(), JobState::ready);
        job.scratch = folder_ / (c.source + ".run");
        std::filesystem::create_directories(*job.scratch);
        job.response = ready(c.artifact, 9'000);
        if (c.turns) {
            writePDF(share.backing() / c.source, 2);
            writePDF(*job.scratch / c.artifact, 2);
            writeFile(*job.scratch / "before.png", bandedPNG(62, 80));
            writeFile(*job.scratch / "after.png", bandedPNG(62, 80));
        } else {
            writeFile(share.backing() / c.source, bandedPNG(64, 48));
            writeFile(*job.scratch / c.artifact, bandedPNG(64, 48));
        }
        share.stallLooks(true);
        // Far longer than the bounds below: the sheet must show the copy while the share stalls.
        testing::StallRelease release(share, 60);
        testing::MainLoopGaps gaps;
        sheet_ = std::make_unique<PreviewSheet>(job.id, queue_);
        sheet_->resize(800, 600);
        sheet_->show();
        if (c.turns) {
            ASSERT_TRUE(testing::eventually(
                [&] { return view()->pair() && view()->pair()->originalSource.has_value(); }, 5000))
                << "the first page needs nothing of the share";
            QTest::mouseClick(sheet_->nextPage(), Qt::LeftButton);
        }
        ASSERT_TRUE(testing::eventually(
            [&] {
                return sheet_->area()->current() == view() && view()->pair() &&
                       !view()->pair()->originalSource;
            },
            5000))
            << "the copy shows alone";
        EXPECT_FALSE(view()->pair()->compressed.isNull());
        EXPECT_TRUE(view()->originalNote() == PairLoader::originalLoadingSentence ||
                    view()->originalNote() == Refusals::originalSilentRow)
            << view()->originalNote().toStdString();
        ASSERT_TRUE(testing::eventually(
            [&] { return view()->originalNote() == Refusals::originalSilentRow; }, 10'000));
        EXPECT_FALSE(release.lifted()) << "said while the share did not answer";
        EXPECT_EQ(view()->accessibleDescription(), Refusals::originalSilentRow);
        EXPECT_LT(gaps.largestSeconds(), 2.0);

        release.lift();
        ASSERT_TRUE(testing::eventually(
            [&] { return view()->pair() && view()->pair()->originalSource.has_value(); }));
        EXPECT_TRUE(view()->originalNote().isEmpty());
        EXPECT_EQ(sheet_->area()->current(), view());
        sheet_.reset();
    }
}

// A wrapping label shows all its lines.
void expectWhole(const QLabel& label) {
    ASSERT_TRUE(label.isVisible());
    EXPECT_TRUE(label.wordWrap());
    EXPECT_GE(label.contentsRect().height(), label.heightForWidth(label.contentsRect().width()));
    EXPECT_EQ(label.toolTip(), QString());
}

// At the window's smallest the sheet's name and saved name are cut with an ellipsis and carry
// their whole text as a tooltip, or fit whole, and its hint wraps; the hint and the saved name
// take a line each when they cannot share one.
TEST_F(PreviewSheetTest, AtTheSmallestSizeLongTextsAreElidedWithTheirWholeTextAtHand) {
    const std::string name =
        "Quarterly report draft - marketing team - final version for the board, reviewed by "
        "legal.png";
    auto& sheet = open(image(name));
    sheet.resize(680, 619);
    QCoreApplication::processEvents();
    for (QLabel* label :
         {static_cast<QLabel*>(sheet.headline()), static_cast<QLabel*>(sheet.savesAs())}) {
        SCOPED_TRACE(label->text().toStdString());
        ASSERT_TRUE(label->isVisible());
        const bool fits =
            label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
        EXPECT_EQ(label->toolTip(), fits ? QString() : label->text());
    }
    EXPECT_EQ(sheet.headline()->toolTip().toStdString(), name);
    EXPECT_TRUE(sheet.headline()->shownText().contains(QChar(0x2026)));
    EXPECT_TRUE(sheet.savesAs()->shownText().endsWith("next to the original"));
    EXPECT_EQ(sheet.captionRow()->direction(), QBoxLayout::TopToBottom);
    expectWhole(*sheet.caption());

    sheet.resize(1600, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.captionRow()->direction(), QBoxLayout::LeftToRight);
    EXPECT_EQ(sheet.headline()->shownText().toStdString(), name);
    EXPECT_TRUE(sheet.headline()->toolTip().isEmpty());
}

TEST_F(PreviewSheetTest, SaveClosesTheSheetOnlyWhenACopyWasSaved) {
    static const struct {
        const char* name;
        JobState state;
        bool closes;
    } cases[] = {
        {"ready", JobState::ready, true},
        {"saved before: the copy is shown instead", JobState::saved, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_.list.clear();
        Job& job = image();
        job.state = c.state;
        auto& sheet = open(job);
        queue_.calls.clear();
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(queue_.calls, (std::vector<std::string>{"save a.png"}));
        EXPECT_EQ(sheet.isVisible(), !c.closes);
        EXPECT_EQ(sheet.result(), c.closes ? QDialog::Accepted : QDialog::Rejected);
    }
    QTest::keyClick(sheet_.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet_->isVisible());
}

// Return presses the button that has the focus, as Space does; Save, the default button, answers
// it only while the focus is on no other button.
TEST_F(PreviewSheetTest, ReturnPressesTheFocusedButtonAndSaveOnlyWithoutOne) {
    ButtonKeys::install();
    static const struct {
        const char* name;
        std::function<QWidget*(PreviewSheet&)> focus;
        std::string call;
        bool shown;
    } cases[] = {
        {"a copy's button", [](PreviewSheet& sheet) { return sheet.choiceButtons().at(0); },
         "choose a.png", true},
        {"Done", [](PreviewSheet& sheet) { return sheet.doneButton(); }, "", false},
        {"the comparison", [](PreviewSheet& sheet) { return sheet.area()->comparison(); },
         "save a.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_.list.clear();
        Job& job = image();
        made(job, Alternative::webp, "result.webp");
        job.chosen = webp;
        auto& sheet = open(job);
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        c.focus(sheet)->setFocus();
        queue_.calls.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(queue_.calls,
                  c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        EXPECT_EQ(sheet.isVisible(), c.shown);
    }
}

// What of `page` shows within the ring of its focused `area`'s focus (its pen runs along the
// area's outer three pixels): names of the widgets whose shown part reaches under the ring.
std::vector<std::string> coveredByTheFocusRing(const QWidget& area, QWidget& page) {
    const QRect clear = area.rect().adjusted(3, 3, -3, -3);
    std::vector<std::string> covered;
    auto widgets = page.findChildren<QWidget*>();
    widgets.push_back(&page);
    for (const auto* widget : widgets) {
        if (!widget->isVisible())
            continue;
        QRect shown(widget->mapTo(&area, QPoint(0, 0)), widget->size());
        for (const auto* above = widget->parentWidget(); above != &area;
             above = above->parentWidget())
            shown &= QRect(above->mapTo(&area, QPoint(0, 0)), above->size());
        if (!shown.isEmpty() && !clear.contains(shown))
            covered.push_back(widget->metaObject()->className() +
                              (" " + widget->objectName()).toStdString());
    }
    return covered;
}

// The sheet opens on its comparison, seen and named, from where the keys its hint names work
// and Return saves: Space plays and pauses a video and the arrows step its frames, the arrows
// turn a PDF's pages, and Space on an image closes nothing.
TEST_F(PreviewSheetTest, OpensWhereTheKeysOfItsHintWork) {
    ButtonKeys::install();
    const struct {
        const char* name;
        std::function<Job&()> make;
        std::function<void(PreviewSheet&)> keys;
    } cases[] = {
        {"an image", [this]() -> Job& { return image(); },
         [](PreviewSheet& sheet) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
             EXPECT_TRUE(sheet.isVisible());
         }},
        {"a PDF of pages",
         [this]() -> Job& {
             Job& job = finished("doc.pdf", "result.pdf");
             writePDF(job.source, 3);
             writePDF(*job.scratch / "result.pdf", 3);
             writeFile(*job.scratch / "before.png", bandedPNG(62, 80));
             writeFile(*job.scratch / "after.png", bandedPNG(62, 80));
             return job;
         },
         [](PreviewSheet& sheet) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
             EXPECT_EQ(sheet.comparison().pages().index(), 1);
         }},
        {"a video",
         [this]() -> Job& {
             Job& job = finished("clip.mp4", "result.mp4");
             testing::comparedClip(job.source, true);
             testing::comparedClip(*job.scratch / "result.mp4", false);
             read(job);
             return job;
         },
         [](PreviewSheet& sheet) {
             auto* video = sheet.area()->video();
             ASSERT_TRUE(video);
             // The transport row shows the pair's state.
             const auto& shown = video->findChild<VideoTransport*>()->state();
             ASSERT_TRUE(testing::eventually([&] { return shown.ready && !video->isLoading(); }));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
             EXPECT_DOUBLE_EQ(shown.time, shown.timeline.time(1));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
             EXPECT_TRUE(video->isPlaying());
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
             EXPECT_FALSE(video->isPlaying());
             ASSERT_TRUE(testing::eventually([&] { return video->findChild<VideoFactsTable*>(); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_.list.clear();
        auto& sheet = open(c.make());
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        auto* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, sheet.area());
        EXPECT_TRUE(focus->isVisible());
        EXPECT_EQ(focus->accessibleName(), "Comparison");
        c.keys(sheet);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(coveredByTheFocusRing(*sheet.area(), *sheet.area()->current()),
                  std::vector<std::string>{});
        queue_.calls.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(queue_.calls.size(), 1u);
        EXPECT_FALSE(sheet.isVisible()) << "Return saved";
    }
}

TEST_F(PreviewSheetTest, APDFStepsThroughThePagesBothDocumentsHave) {
    Job& job = finished("doc.pdf", "result.pdf");
    writePDF(job.source, 3);
    writePDF(*job.scratch / "result.pdf", 2);
    writeFile(*job.scratch / "before.png", bandedPNG(62, 80));
    writeFile(*job.scratch / "after.png", bandedPNG(62, 80));
    auto& sheet = open(job);
    EXPECT_TRUE(sheet.pageRow()->isVisible());
    EXPECT_EQ(sheet.pageLabel()->text(), "Page 1 / 2");
    EXPECT_FALSE(sheet.previousPage()->isEnabled());
    EXPECT_EQ(sheet.previousPage()->accessibleName(), "Previous page");
    EXPECT_EQ(sheet.nextPage()->toolTip(), "Next page (\u2192)");
    EXPECT_EQ(view()->pair()->pixelSize(), (Size{62, 80}));
    const auto first = view()->pair()->id;

    QTest::mouseClick(sheet.nextPage(), Qt::LeftButton);
    EXPECT_EQ(sheet.pageLabel()->text(), "Page 2 / 2");
    EXPECT_TRUE(sheet.pageLoading()->isVisible());
    EXPECT_EQ(view()->pair()->id, first) << "the first page stays while the second loads";
    settle();
    EXPECT_FALSE(sheet.pageLoading()->isVisible());
    EXPECT_FALSE(sheet.nextPage()->isEnabled());
    const auto* page =
        std::get_if<LoupeSource::PDFPage>(&view()->pair()->originalSource->payload());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->path, job.source);
    EXPECT_EQ(page->index, 1);

    QTest::mouseClick(sheet.previousPage(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(std::holds_alternative<QImage>(view()->pair()->originalSource->payload()));
    EXPECT_EQ(view()->pair()->pixelSize(), (Size{62, 80}));

    // The worker's own copy of the original is what was compressed. The arrow keys turn pages
    // too.
    writePDF(*job.scratch / "source-copy.pdf", 2);
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    QTest::keyClick(&sheet, Qt::Key_Right);
    EXPECT_EQ(sheet.pageLabel()->text(), "Page 2 / 2");
    settle();
    page = std::get_if<LoupeSource::PDFPage>(&view()->pair()->originalSource->payload());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->path, *job.scratch / "source-copy.pdf");

    // A one-page copy has no stepper.
    queue_.list.clear();
    Job& single = finished("one.pdf", "result.pdf");
    writePDF(single.source, 1);
    writePDF(*single.scratch / "result.pdf", 1);
    writeFile(*single.scratch / "before.png", bandedPNG(62, 80));
    writeFile(*single.scratch / "after.png", bandedPNG(62, 80));
    open(single);
    ASSERT_TRUE(view()->pair());
    EXPECT_FALSE(sheet_->pageRow()->isVisible());
}

// Neither file is a video here, so the comparison ends in its unavailable state, never a spinner.
TEST_F(PreviewSheetTest, AVideoShowsItsComparisonOfThatCopyAndItsCaption) {
    Job& job = finished("clip.mp4", "result.mp4");
    writeFile(job.source, "not a movie");
    read(job);
    auto& sheet = open(job);
    EXPECT_FALSE(sheet.loader().pair());
    auto* video = qobject_cast<VideoComparisonView*>(sheet.area()->current());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->copyPath(), *job.scratch / "result.mp4");
    ASSERT_TRUE(testing::eventually([&] { return video->isUnavailable(); }));
    EXPECT_FALSE(video->isLoading());
    EXPECT_EQ(sheet.caption()->text(),
              "Space plays both · ← → step one frame · drag the divider · double-click for 100 %");
    // Side by side at 100 % there is no divider to drag, and the 100 % view is left, not entered.
    video->setMode(VideoComparisonLayout::Mode::sideBySide);
    video->toggleZoom();
    EXPECT_EQ(sheet.caption()->text(),
              "Space plays both · ← → step one frame · drag or scroll to move around · "
              "double-click or Esc to fit");
    EXPECT_EQ(sheet.choiceButtons().at(0)->title()->text(), "Share copy");
    sheet.resize(820, 620);
    EXPECT_EQ(sheet.area()->current(), video);
}

// A video's original that is gone, cannot be read or no longer holds the content the copy was
// made from is not played, and the sheet offers no Save, which would not save: its place says
// why (Return saves nothing). One moved away and back or given new permissions is the same
// original and is played, as one that cannot be played but is still the same file; Save is
// offered. Once a gone original is back, the sheet offers Save again.
TEST_F(PreviewSheetTest, AVideoWhoseOriginalCannotBePlayedSaysTheTrueSentence) {
    const auto moveAway = [](const std::filesystem::path& source) {
        std::filesystem::rename(source, source.string() + ".away");
    };
    const auto putBack = [](const std::filesystem::path& source) {
        std::filesystem::remove_all(source);
        std::filesystem::rename(source.string() + ".away", source);
    };
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> meanwhile;
        const char* sentence;  // the players' when it plays
        bool plays;            // the players are made, and the original's fails
        bool unprivileged = false;
        std::function<void(const std::filesystem::path&)> back = {};
    } cases[] = {
        {"gone", moveAway, PreviewWording::videoOriginalMissing, false, false, putBack},
        {"a folder in its place",
         [&](const auto& source) {
             moveAway(source);
             std::filesystem::create_directory(source);
         },
         PreviewWording::videoOriginalMissing, false, false, putBack},
        {"in a folder closed to Veltrin",
         [](const auto& source) {
             std::filesystem::permissions(source.parent_path(), std::filesystem::perms::none);
         },
         PlatformWording::videoOriginalUnreadable, false, true},
        {"overwritten", [](const auto& source) { writeFile(source, "another movie, longer"); },
         Refusals::originalChanged, false},
        {"moved away and back",
         [&](const auto& source) {
             moveAway(source);
             putBack(source);
         },
         PreviewWording::videoOriginalUnplayable, true},
        {"given new permissions",
         [](const auto& source) {
             std::filesystem::permissions(source, std::filesystem::perms::owner_read);
         },
         PreviewWording::videoOriginalUnplayable, true},
        {"the same file, unplayable", [](const auto&) {}, PreviewWording::videoOriginalUnplayable,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_.list.clear();
        queue_.calls.clear();
        const auto folder = folder_ / c.name;
        std::filesystem::create_directories(folder);
        Job& job = finished(std::string(c.name) + "/clip.mp4", "result.mp4");
        writeFile(job.source, "not a movie");
        read(job);
        if (c.plays || c.back)
            testing::comparedClip(*job.scratch / "result.mp4", false);
        const auto id = job.id;
        c.meanwhile(job.source);
        std::optional<testing::UnprivilegedFiles> unprivileged;
        if (c.unprivileged)
            unprivileged.emplace();
        // The engine's next look at the originals tells the sheet.
        queue_.publish();
        auto& sheet = open(job);
        auto* area = sheet.area();
        if (c.plays) {
            ASSERT_TRUE(area->video());
            ASSERT_TRUE(testing::eventually([&] { return area->video()->isUnavailable(); }));
            EXPECT_EQ(area->video()->failure(), QString(c.sentence));
            EXPECT_TRUE(sheet.saveButton()->isVisible());
            EXPECT_TRUE(sheet.saveButton()->isDefault());
            continue;
        }
        EXPECT_FALSE(area->video());
        EXPECT_EQ(area->current(), area->sentence()->parentWidget());
        EXPECT_EQ(area->sentence()->text(), c.sentence);
        EXPECT_FALSE(sheet.saveButton()->isVisible());
        EXPECT_FALSE(sheet.savesAs()->isVisible());
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(std::count(queue_.calls.begin(), queue_.calls.end(), "save clip.mp4"), 0);
        unprivileged.reset();
        if (c.unprivileged)
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        if (!c.back)
            continue;
        c.back(queue_.job(id)->source);
        // The engine's next look at the originals tells the sheet.
        queue_.publish();
        ASSERT_TRUE(area->video());
        EXPECT_TRUE(sheet.saveButton()->isVisible());
    }
}

// A picture whose original is away keeps the comparison it loaded, but the sheet offers no Save,
// which would not save, and says why in the copy's note; once the original is back, Save is
// offered again.
TEST_F(PreviewSheetTest, APictureWhoseOriginalIsAwayOffersNoSave) {
    Job& job = image();
    read(job);
    const auto source = job.source;
    auto& sheet = open(job);
    EXPECT_TRUE(sheet.saveButton()->isVisible());
    std::filesystem::rename(source, source.string() + ".away");
    // The engine's next look at the originals tells the sheet.
    queue_.publish();
    EXPECT_EQ(sheet.area()->current(), view());
    EXPECT_FALSE(sheet.saveButton()->isVisible());
    EXPECT_FALSE(sheet.savesAs()->isVisible());
    EXPECT_EQ(sheet.noteText()->text(), Refusals::originalMissingRow);
    std::filesystem::rename(source.string() + ".away", source);
    queue_.publish();
    EXPECT_TRUE(sheet.saveButton()->isVisible());
    EXPECT_EQ(sheet.noteText()->text(), "Palette");
}

// A picture whose original is away when the sheet opens cannot be drawn beside its copy: the
// area says what the row says, that the original is away (the copy is intact, and saves once it
// is back), once, with no Save. Once the original is back, the pair is drawn.
TEST_F(PreviewSheetTest, APictureOpenedWhileItsOriginalIsAwaySaysSo) {
    const struct {
        const char* name;
        const char* sentence;
        bool unprivileged;
    } cases[] = {
        {"moved away", Refusals::originalMissingRow, false},
        {"in a folder closed to Veltrin", Refusals::originalUnreadableRow, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queue_.list.clear();
        std::filesystem::create_directories(folder_ / c.name);
        Job& job = image(std::string(c.name) + "/a.png");
        read(job);
        const auto source = job.source;
        if (c.unprivileged)
            std::filesystem::permissions(source.parent_path(), std::filesystem::perms::none);
        else
            std::filesystem::rename(source, source.string() + ".away");
        // As the engine's look at the originals left it.
        job.sourceStanding = c.unprivileged ? SourceStanding::unreadable : SourceStanding::missing;
        // The preview reads its files off the main thread: none of its threads may read there.
        std::optional<testing::UnprivilegedProcess> unprivileged;
        if (c.unprivileged)
            unprivileged.emplace();
        auto& sheet = open(job);
        auto* area = sheet.area();
        EXPECT_EQ(area->current(), area->sentence()->parentWidget());
        EXPECT_EQ(area->sentence()->text(), c.sentence);
        EXPECT_FALSE(sheet.note()->isVisible()) << "said once, where the picture would be";
        EXPECT_FALSE(sheet.saveButton()->isVisible());
        unprivileged.reset();
        std::filesystem::permissions(source.parent_path(), std::filesystem::perms::owner_all);
        if (!c.unprivileged)
            std::filesystem::rename(source.string() + ".away", source);
        queue_.list.back().sourceStanding = SourceStanding::asRead;
        queue_.publish();
        settle();
        EXPECT_EQ(area->current(), view());
        EXPECT_TRUE(sheet.saveButton()->isVisible());
        sheet_.reset();
    }
}

// At the window's smallest, in a dark palette and a desktop font a little larger than the usual
// 9 pt, the sheet still narrows to it, and a loaded video's layout and sound switches show their
// words whole, on a row of their own, and the hint wraps.
TEST_F(PreviewSheetTest, AtTheSmallestSizeAVideosSwitchesAndHintAreWhole) {
    testing::AppPalette palette(true);
    const QFont before = QApplication::font();
    QApplication::setFont(QFont("DejaVu Sans", 11));
    Job& job = finished("clip.mp4", "result.mp4");
    testing::comparedClip(folder_ / "clip.mp4", true);
    read(job);
    testing::comparedClip(*job.scratch / "result.mp4", false);
    auto& sheet = open(job);
    auto* video = qobject_cast<VideoComparisonView*>(sheet.area()->current());
    ASSERT_TRUE(video);
    ASSERT_TRUE(testing::eventually([&] { return !video->isLoading(); }));
    ASSERT_FALSE(video->isUnavailable());
    sheet.resize(680, 619);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.width(), 680);
    auto* transport = sheet.findChild<VideoTransport*>();
    ASSERT_TRUE(transport);
    for (auto* control : {static_cast<QWidget*>(transport->findChild<SegmentedPicker*>()),
                          static_cast<QWidget*>(transport->findChild<QComboBox*>())}) {
        SCOPED_TRACE(control->metaObject()->className());
        ASSERT_TRUE(control->isVisible());
        EXPECT_GE(control->width(), control->sizeHint().width());
        EXPECT_TRUE(transport->rect().contains(
            QRect(control->mapTo(transport, QPoint(0, 0)), control->size())));
    }
    expectWhole(*sheet.caption());
    sheet_.reset();
    QApplication::setFont(before);
}

// Every text of the sheet, its captions and the choices shown and not, an image's and a video's
// with the table of its facts, reads at 4.5:1 or more over what it is drawn on, in a light
// palette and a dark one.
TEST_F(PreviewSheetTest, ItsTextsAreLegibleInALightAndADarkPalette) {
    const struct {
        const char* name;
        std::function<Job&()> make;
    } kinds[] = {
        {"an image",
         [this]() -> Job& {
             Job& job = image();
             made(job, Alternative::webp, "result.webp");
             return job;
         }},
        {"a video",
         [this]() -> Job& {
             Job& job = finished("clip.mp4", "result.mp4");
             testing::comparedClip(job.source, true);
             testing::comparedClip(*job.scratch / "result.mp4", false);
             read(job);
             // "−83%" on its tile, round strokes all of it, as a real share copy says.
             job.response->originalBytes = 4'500'000;
             job.response->resultBytes = 762'000;
             return job;
         }},
    };
    for (const auto& kind : kinds) {
        queue_.list.clear();
        const Job& job = kind.make();
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (dark ? ", dark" : ", light"));
            testing::AppPalette palette(dark);
            open(job);
            ASSERT_TRUE(testing::eventually(
                [&] { return !sheet_->area()->video() || sheet_->findChild<VideoFactsTable*>(); }));
            EXPECT_EQ(testing::illegibleTexts(*sheet_), std::vector<std::string>{});
            sheet_.reset();
        }
    }
}

TEST(PreviewSheetPresentation, TheWindowPresentsTheSheetAndEscapeLetsItGo) {
    FakeQueue queue;
    ContentView window{WindowServices{queue}};
    window.previewSheet = [&queue](const UUID& job, QWidget* parent) {
        return new PreviewSheet(job, queue, parent);
    };
    window.resize(1000, 700);
    window.show();
    queue.setPreview(queue.put("/in/a.png", JobState::ready).id);
    auto* sheet = qobject_cast<PreviewSheet*>(window.previewDialog());
    ASSERT_TRUE(sheet);
    // It lies over the whole content, so no strip of the list shows around it.
    EXPECT_EQ(sheet->geometry(), QRect(window.mapToGlobal(QPoint(0, 0)), QSize(1000, 700)));
    window.resize(1200, 900);
    EXPECT_EQ(sheet->geometry(), QRect(window.mapToGlobal(QPoint(0, 0)), QSize(1200, 900)));
    window.move(window.pos() + QPoint(40, 30));
    ASSERT_TRUE(testing::eventually(
        [&] { return sheet->geometry().topLeft() == window.mapToGlobal(QPoint(0, 0)); }));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(queue.previewed);
    EXPECT_FALSE(window.previewDialog());

    // The queue lets the preview go by itself.
    queue.setPreview(queue.list[0].id);
    ASSERT_TRUE(window.previewDialog());
    queue.setPreview(std::nullopt);
    EXPECT_FALSE(window.previewDialog());
}

}  // namespace
}  // namespace veltrin
