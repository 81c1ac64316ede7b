/*
 * Builds the row of privacy line, pills and buttons, and brings it up to date from the queue and
 * the two update controllers. The constructor makes each widget once and connects its click to the
 * queue or a controller; after that refresh() only changes visibility, text and state. The
 * controllers are held by guarded pointers, so a missing or destroyed one is tested for before
 * use. The privacy line works by itself, choosing its text from its own width.
 */
#include "Veltrin/window/WindowFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/updates/UpdateController.h"
#include "Veltrin/updates/WhatsNewController.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"
#include "VeltrinCore/updates/UpdateControl.h"
#include "VeltrinCore/updates/WhatsNew.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {
namespace {

QFont small(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The privacy line: the whole sentence where it fits; else the sentence cut with "…" as long as
// its first part still shows whole; else the lock alone. Whatever is cut, the whole sentence is
// its help, and always its name.
class PrivacyLine : public QWidget {
  public:
    explicit PrivacyLine(QWidget* parent) : QWidget(parent) {
        setFont(small(font()));
        // Ignored across, so the long sentence never forces the window wider; the line takes what
        // room the buttons leave.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAccessibleName(PlatformWording::privacyLine);
        lock_ = Symbols::pixmap("lock.shield", Brand::textAt(palette(), 0.55), 14);
        auto colours = palette();
        colours.setColor(QPalette::WindowText, TextColours::secondary(colours));
        setPalette(colours);
    }
    QSize sizeHint() const override {
        return {textLeft + fontMetrics().horizontalAdvance(PlatformWording::privacyLine),
                fontMetrics().height()};
    }
    QSize minimumSizeHint() const override { return {16, fontMetrics().height()}; }
    QString shown() const {
        const int room = width() - textLeft;
        // A widget narrower than textLeft gives a negative room, hence the floor of 0. Text that
        // fits comes back from elidedText() unchanged.
        const auto whole = fontMetrics().elidedText(PlatformWording::privacyLine, Qt::ElideRight,
                                                    std::max(room, 0));
        // The short form with its "…" is the least worth showing. If it needs 120 and the whole
        // sentence 300, a room of 200 shows the sentence cut, and a room of 100 shows no text at
        // all.
        return room >= fontMetrics().horizontalAdvance(QString(PlatformWording::privacyShort) +
                                                       QChar(0x2026))
                   ? whole
                   : QString();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto y = (height() - 14) / 2;
        painter.drawPixmap(0, y, lock_);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect().adjusted(textLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         shown());
    }
    void resizeEvent(QResizeEvent*) override {
        // What is shown depends on the width, so the help is chosen anew on each resize: the whole
        // sentence when anything is cut, none when it can be read in full.
        setToolTip(shown() != PlatformWording::privacyLine ? PlatformWording::privacyLine
                                                           : QString());
    }

  private:
    static constexpr int textLeft = 18;
    QPixmap lock_;
};

// Reached by Tab; a click leaves the keyboard focus where it was, with the focused row.
QPushButton* footerButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(buttonTitle(title), parent);
    button->setFont(small(button->font()));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

WindowFooter::WindowFooter(WindowQueue& queue, UpdateController* updates,
                           WhatsNewController* whatsNew, QWidget* parent)
    : QWidget(parent), queue_(queue), updates_(updates), whatsNew_(whatsNew) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    privacy_ = new PrivacyLine(this);
    layout->addWidget(privacy_, 1);
    // Makes updatePill_, so it must come before the pill is added to the layout.
    makeUpdatePill();
    layout->addWidget(updatePill_);
    const auto text = palette().color(QPalette::ButtonText);
    whatsNewPill_ = footerButton({}, this);
    whatsNewPill_->setIcon(Symbols::icon("sparkle", text, 12));
    whatsNewPill_->setToolTip("See what changed in this update");
    // The pointer is tested at the click, not here, because the controller may be gone by then.
    connect(whatsNewPill_, &QPushButton::clicked, this, [this] {
        if (whatsNew_)
            whatsNew_->openFromPill();
    });
    feedback_ = footerButton("Feedback", this);
    feedback_->setIcon(Symbols::icon("bubble.left", text, 12));
    feedback_->setToolTip("Tell us about a problem or an idea");
    connect(feedback_, &QPushButton::clicked, this, [this] { queue_.setShowsFeedback(true); });
    clear_ = footerButton("Clear Finished", this);
    connect(clear_, &QPushButton::clicked, this, [this] { queue_.clear(); });
    saveAll_ = footerButton("Save All", this);
    saveAll_->setDefault(true);
    Brand::makeProminent(*saveAll_);
    connect(saveAll_, &QPushButton::clicked, this, [this] { queue_.saveAll(); });
    // Added in the order they were made, so Tab, which follows creation order by default, goes
    // from left to right.
    for (auto* each : {whatsNewPill_, feedback_, clear_, saveAll_})
        layout->addWidget(each);
    refresh();
}

QString WindowFooter::privacyShown() const {
    // The cast holds because the constructor puts nothing but a PrivacyLine in privacy_.
    return static_cast<const PrivacyLine*>(privacy_)->shown();
}

void WindowFooter::makeUpdatePill() {
    updatePill_ = footerButton({}, this);
    updatePill_->setDefault(true);
    // A layout inside the button: it lays the progress bar over the pill's left end, and the
    // stretch keeps it there, while the button still draws its own title.
    auto* inside = new QHBoxLayout(updatePill_);
    inside->setContentsMargins(8, 0, 0, 0);
    updateProgress_ = new QProgressBar(updatePill_);
    updateProgress_->setFixedWidth(64);
    updateProgress_->setMaximumHeight(6);
    updateProgress_->setTextVisible(false);
    updateProgress_->setRange(0, 1000);
    inside->addWidget(updateProgress_);
    inside->addStretch();
    connect(updatePill_, &QPushButton::clicked, this, [this] {
        if (updates_)
            updates_->clickPill();
    });
}

void WindowFooter::refresh() {
    refreshUpdatePill();
    const bool pill = whatsNew_ && whatsNew_->showsPill();
    whatsNewPill_->setVisible(pill);
    // The version is asked for only while the pill shows, which also means that the controller
    // exists.
    if (pill)
        whatsNewPill_->setText(buttonTitle(WhatsNew::pillTitle(whatsNew_->version())));
    clear_->setVisible(!queue_.jobs().empty());
    // One list serves the button's visibility, spoken name and help, so the three always agree.
    const auto savable = queue_.savableRows();
    saveAll_->setVisible(savable.size() >= 2);
    saveAll_->setAccessibleName(QString::fromStdString(SaveHint::allName(savable)));
    saveAll_->setToolTip(QString::fromStdString(SaveHint::all(savable)) + " (Ctrl+Alt+S)");
}

void WindowFooter::refreshUpdatePill() {
    // With no controller the control is made from an idle activity. The code past the early return
    // uses updates_ untested, so it relies on that control having no pill.
    const auto control = updates_
                             ? UpdateControl(updates_->activity(), !queue_.canCheckForUpdates(),
                                             updates_->progress())
                             : UpdateControl(UpdateActivity::idle(), false, std::nullopt);
    updatePill_->setVisible(control.pill.has_value());
    if (!control.pill)
        return;
    const auto& pill = *control.pill;
    const bool installing = updates_->activity().kind() == UpdateActivity::Kind::installing;
    updateProgress_->setVisible(pill.progress || installing);
    // Set before the value. With known progress the range is 0 to 1000, so 0.425 shows as 425; an
    // installation without progress gets 0 to 0, which QProgressBar draws as busy.
    updateProgress_->setRange(0, pill.progress ? 1000 : 0);
    updateProgress_->setValue(int(pill.progress.value_or(0) * 1000));
    // The leading spaces push the title to the right, since the bar lies over the pill's left end;
    // the bar also takes the place of the icon.
    const auto indent = updateProgress_->isVisible() ? QString(16, ' ') : QString();
    updatePill_->setIcon(
        updateProgress_->isVisible()
            ? QIcon()
            : Symbols::icon("arrow.down.circle", palette().color(QPalette::ButtonText), 12));
    updatePill_->setText(indent + buttonTitle(pill.title));
    updatePill_->setEnabled(pill.isEnabled);
    updatePill_->setToolTip(
        QString::fromStdString(pill.reason.value_or("Install the new version of Veltrin")));
    // Cut to whole percent, so 0.425 is read as 42 percent. Without progress the description is
    // emptied, so that no old figure is read out.
    updatePill_->setAccessibleDescription(
        pill.progress ? QString("%1 percent").arg(qlonglong(*pill.progress * 100)) : QString());
}

}  // namespace veltrin
