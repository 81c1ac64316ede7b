/*
 * Builds a job's row once and afterwards only rewrites it: the make functions create the controls
 * in the constructor, and update() stores the job and has showTexts(), showResult() and
 * showActions() set words and visibility from it. Clicks, keys and menu entries go to the queue by
 * the job's id and leave the stored job alone, so their outcome shows at the next update(). Hover
 * and focus come in separately, through setHovering() and setFocused(), and decide the background
 * and the remove button. Since update() writes to the controls, it can run only after all of them
 * exist.
 */
#include "Veltrin/window/JobRow.h"
#include "Veltrin/base/TextColours.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/QtText.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/DragsCopy.h"
#include "Veltrin/window/FileThumbnail.h"
#include "Veltrin/window/JobRowAccessible.h"
#include "Veltrin/window/RowProgress.h"
#include "Veltrin/window/RowTag.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/queue/rows/RowSpeech.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

// A one-line name cut in the middle when the row is too narrow for it.
class MiddleElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // QLabel would ask for the width of the whole text as its minimum and so keep the row from
    // narrowing; 40 lets the layout squeeze the name, and the painting below cuts it to fit.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

  protected:
    // Replaces QLabel's painting. The cut is worked out from the present width at each paint,
    // while text() keeps the full name.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const auto shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

// Works on its own copy of the font, so the widget's font changes only when the result is set: 10
// points become 8.5. The font must be sized in points, as pointSizeF() gives -1 for one sized in
// pixels.
QFont caption(QFont font, bool semibold = false) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// Sets both roles because labels draw their text with WindowText and buttons with ButtonText; the
// palette's other roles stay as they were.
void colour(QWidget* widget, const QColor& colour) {
    auto palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// Reached by Tab; a click leaves the keyboard focus with the row (the press focuses it).
QPushButton* smallButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(buttonTitle(title), parent);
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(caption(button->font()));
    return button;
}

}  // namespace

// The controls are made before the event filters go on, since findChildren() finds only widgets
// that exist by then, nested ones included. A control added after that loop would not focus the
// row when pressed. The picture and the name come from the job given here and update() does not
// set them again.
JobRow::JobRow(const Job& job, WindowQueue& queue, ThumbnailService* thumbnails, QWidget* parent)
    : QFrame(parent), job_(job), queue_(queue) {
    JobRowAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(14);
    thumbnail_ = new FileThumbnail(job.source, thumbnails, this);
    // Must come before makeTexts(), which hands the name label to drags_ to watch.
    drags_ = new DragsCopy(job.id, queue, this);
    drags_->watch(thumbnail_);
    layout->addWidget(thumbnail_);
    // Only the texts have a stretch, so spare width goes to them and the result and actions stay
    // at the right.
    layout->addLayout(makeTexts(), 1);
    layout->addSpacing(8);
    layout->addLayout(makeResult());
    layout->addLayout(makeActions());
    // A press anywhere in the row, on its labels and buttons too, makes it the focused row.
    for (auto* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    update(job);
}

// The column returned has no parent yet; the constructor's addLayout() takes it over. The widgets
// in it belong to the row from the start.
QLayout* JobRow::makeTexts() {
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    name_ = new MiddleElidedLabel(text(job_.source.filename().string()), this);
    auto font = name_->font();
    font.setWeight(QFont::Medium);
    name_->setFont(font);
    drags_->watch(name_);
    detail_ = new QLabel(this);
    detail_->setFont(caption(detail_->font()));
    detail_->setWordWrap(true);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selectable by the pointer, yet the keys stay with the row.
    detail_->setFocusPolicy(Qt::NoFocus);
    // Room for two lines of the sentence: with a line spacing of 15 the limit is 32 pixels. It is
    // measured after the caption font is set, so it fits the smaller letters.
    detail_->setMaximumHeight(detail_->fontMetrics().lineSpacing() * 2 + 2);
    colour(detail_, TextColours::secondary(palette(), Brand::rowBackgrounds(palette())));
    shareOffer_ = smallButton({}, this);
    shareOffer_->setFlat(true);
    shareOffer_->setCursor(Qt::PointingHandCursor);
    colour(shareOffer_, TextColours::legible(Brand::accent(), Brand::rowBackgrounds(palette())));
    connect(shareOffer_, &QPushButton::clicked, this, &JobRow::takeShareOffer);
    column->addWidget(name_);
    column->addWidget(detail_);
    column->addWidget(shareOffer_, 0, Qt::AlignLeft);
    return column;
}

// The size and the saving share a widget of their own, so showResult() can hide both at once and
// put the tag in their place.
QLayout* JobRow::makeResult() {
    auto* row = new QHBoxLayout;
    resultColumn_ = new QWidget(this);
    resultColumn_->setMinimumWidth(70);
    auto* column = new QVBoxLayout(resultColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    size_ = new QLabel(resultColumn_);
    auto font = size_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    size_->setFont(font);
    saving_ = new QLabel(resultColumn_);
    saving_->setFont(caption(saving_->font(), true));
    colour(saving_, TextColours::legible(Brand::green(), Brand::rowBackgrounds(palette())));
    column->addWidget(size_, 0, Qt::AlignRight);
    column->addWidget(saving_, 0, Qt::AlignRight);
    tag_ = new RowTag(this);
    tag_->setFont(caption(tag_->font(), true));
    row->addWidget(resultColumn_);
    row->addWidget(tag_, 0, Qt::AlignVCenter);
    return row;
}

// Makes the controls for every state side by side; showActions() then picks the ones that show, so
// none is created or deleted as the job moves on.
QLayout* JobRow::makeActions() {
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    progress_ = new RowProgress(this);
    progress_->setFixedWidth(64);
    progress_->setFixedHeight(6);
    cancel_ = smallButton("Cancel", this);
    connect(cancel_, &QPushButton::clicked, this, [this] { queue_.cancel(job_.id); });
    show_ = smallButton(PlatformWording::showInFolder, this);
    show_->setIcon(Symbols::icon("magnifyingglass", palette().color(QPalette::ButtonText), 12));
    // The same call, with the same arguments, as a plain Save; the row passes nothing to tell the
    // two apart.
    connect(show_, &QPushButton::clicked, this,
            [this] { queue_.save(job_.id, std::nullopt, false); });
    preview_ = smallButton("Preview", this);
    connect(preview_, &QPushButton::clicked, this, &JobRow::openPreview);
    save_ = smallButton("Save", this);
    save_->setDefault(true);
    Brand::makeProminent(*save_);
    connect(save_, &QPushButton::clicked, this, &JobRow::saveOrStopChecking);
    remove_ = new QToolButton(this);
    remove_->setAutoRaise(true);
    remove_->setFocusPolicy(Qt::TabFocus);
    remove_->setToolTip("Remove from the list");
    remove_->setIcon(Symbols::icon("xmark.circle.fill", Brand::textAt(palette(), 0.3), 16));
    connect(remove_, &QToolButton::clicked, this, [this] { queue_.discard(job_.id); });
    // The casts give the braced list a single element type, which the loop needs to compile. The
    // order here is the order from left to right.
    for (QWidget* each : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(cancel_),
                          static_cast<QWidget*>(show_), static_cast<QWidget*>(preview_),
                          static_cast<QWidget*>(save_), static_cast<QWidget*>(remove_)})
        row->addWidget(each);
    return row;
}

// job_ is replaced first because everything below reads it. The queue is asked too, for canSave()
// and canPreview(), so it should already hold the job's new state when this is called.
void JobRow::update(const Job& job) {
    job_ = job;
    drags_->setEnabled(queue_.canSave(job_.id));
    setAccessibleName(text(RowSpeech(job_).summary));
    showTexts();
    showResult();
    showActions();
    // Named through QFrame because update(const Job&) hides the inherited update() that asks for a
    // repaint.
    QFrame::update();
}

void JobRow::showTexts() {
    const RowPresentation presentation(job_);
    const RowSpeech speech(job_);
    detail_->setText(text(presentation.detail.value_or("")));
    detail_->setVisible(presentation.detail.has_value());
    shareOffer_->setText(buttonTitle(presentation.shareOffer.value_or("")));
    // Falls back from the spoken wording to the visible one, and to an empty name when there is no
    // offer and the button is hidden.
    shareOffer_->setAccessibleName(
        text(speech.shareOffer.value_or(presentation.shareOffer.value_or(""))));
    shareOffer_->setVisible(presentation.shareOffer.has_value());
    shareOffer_->setToolTip(text(RowPresentation::shareOfferHelp(job_)));
}

void JobRow::showResult() {
    const RowPresentation presentation(job_);
    const RowSpeech speech(job_);
    resultColumn_->setVisible(presentation.resultSize.has_value());
    size_->setText(text(presentation.resultSize.value_or("")));
    saving_->setText(text(presentation.saving.value_or("")));
    saving_->setVisible(presentation.saving.has_value());
    resultColumn_->setAccessibleName(
        text(speech.result.value_or(presentation.resultSize.value_or(""))));
    // The size wins over the tag: a job with both shows the size alone, and one with neither shows
    // nothing here.
    const bool tagged = !presentation.resultSize && presentation.tag;
    tag_->setVisible(tagged);
    // Also guards the code below, which reads the tag without checking it again.
    if (!tagged)
        return;
    const auto tint = *presentation.tag == RowPresentation::Tag::failed
                          ? Brand::orange()
                          : TextColours::secondary(palette(), Brand::rowBackgrounds(palette()));
    tag_->setTag(QString::fromUtf8(RowPresentation::text(*presentation.tag).data()), tint);
}

void JobRow::showActions() {
    const RowPresentation presentation(job_);
    const RowSpeech speech(job_);
    const auto state = job_.state;
    const bool unfinished = isUnfinishedWork(state);
    // Splits the controls by state: unfinished work gets Cancel, a saved job gets the show button,
    // and the rest may get Preview, Save and the remove button. A saved row therefore has no
    // remove button, though its context menu can still remove it.
    const bool settled = !unfinished && state != JobState::saved;
    progress_->setVisible(state == JobState::running);
    // Rounded down and held at 99, so a running job never reads as complete: 0.5 gives 50, while
    // 1.0 gives 100 and is cut to 99. With no fraction known the bar is given no percentage.
    progress_->setPercent(
        presentation.fraction
            ? std::optional(std::min(int(std::floor(*presentation.fraction * 100)), 99))
            : std::nullopt);
    progress_->setAccessibleName("Compressing " + text(job_.source.filename().string()));
    cancel_->setVisible(unfinished);
    cancel_->setAccessibleName(text(speech.cancel));
    show_->setVisible(state == JobState::saved);
    show_->setAccessibleName(text(speech.showCopy));
    preview_->setVisible(settled && queue_.canPreview(job_.id));
    preview_->setAccessibleName(text(speech.preview));
    // While Save checks the original, its control stops the check.
    const bool checking = job_.checkingOriginal || job_.savingCopy;
    // A check keeps the button in a settled row even when canSave() says no, as the button is then
    // what stops the check.
    save_->setVisible(settled && (checking || queue_.canSave(job_.id)));
    save_->setText(checking ? RowPresentation::stopChecking : "Save");
    save_->setAccessibleName(text(speech.save));
    save_->setToolTip(
        checking ? text(job_.savingCopy ? Refusals::copySaving : Refusals::originalChecking)
                 : text(SaveHint::one(savesAs())));
    remove_->setAccessibleName(text(speech.remove));
    // A settled row keeps the remove button's place while it is hidden, so the row's other
    // controls stay put as the pointer comes and goes.
    auto policy = remove_->sizePolicy();
    policy.setRetainSizeWhenHidden(settled);
    remove_->setSizePolicy(policy);
    // Set before showRemove(), which reads it, so a row already hovered or focused gains or loses
    // the button at once.
    removable_ = settled;
    showRemove();
}

// Hidden, not merely transparent: a hidden button takes no clicks and a screen reader does
// not announce it.
void JobRow::showRemove() {
    remove_->setVisible(removable_ && (hovering_ || focused_));
}

std::optional<SaveTarget> JobRow::savesAs() const {
    return SaveTarget::ofChosen(job_);
}

void JobRow::setFocused(bool focused) {
    if (focused_ == focused)
        return;
    focused_ = focused;
    showRemove();
    QFrame::update();
}

// Tests the same two flags that showActions() uses for the button's title, so a click does what
// the title says.
void JobRow::saveOrStopChecking() {
    if (job_.checkingOriginal || job_.savingCopy)
        queue_.stopChecking(job_.id);
    else
        queue_.save(job_.id, std::nullopt, false);
}

// Asks the queue again because a double-click comes here too, even while the Preview button is
// hidden.
void JobRow::openPreview() {
    if (queue_.canPreview(job_.id))
        queue_.setPreview(job_.id);
}

// The order matters: the JPEG alternative is requested, then chosen, and the preview opens last
// with that choice made. The id is copied first so the later calls do not read job_ after the
// queue has acted.
void JobRow::takeShareOffer() {
    const auto id = job_.id;
    queue_.requestAlternative(id, Alternative::jpeg);
    queue_.choose(id, PreviewSlot::of(Alternative::jpeg));
    queue_.setPreview(id);
}

void JobRow::removeOrCancel() {
    queue_.removeOrCancel(job_.id);
}

void JobRow::showOriginal() {
    queue_.showOriginal(job_.id);
}

// The entries fit the state at the time of the call and do not change while the menu is open. Each
// acts through the queue by id, and having the row as context drops the connections if the row
// goes away.
QMenu* JobRow::makeContextMenu() {
    auto* menu = new QMenu(this);
    const auto id = job_.id;
    if (queue_.canPreview(id))
        menu->addAction("Preview", this, &JobRow::openPreview);
    if (job_.checkingOriginal || job_.savingCopy) {
        menu->addAction(RowPresentation::stopChecking, this,
                        [this, id] { queue_.stopChecking(id); });
    } else if (queue_.canSave(id)) {
        auto* save =
            menu->addAction("Save", this, [this, id] { queue_.save(id, std::nullopt, false); });
        save->setToolTip(text(SaveHint::one(savesAs())));
        // The last argument, true here and false for a plain Save, is all that sets the two
        // entries apart.
        menu->addAction("Save To…", this, [this, id] { queue_.save(id, std::nullopt, true); });
    }
    if (job_.state == JobState::saved)
        menu->addAction(buttonTitle(PlatformWording::showCopyInFolder), this,
                        [this, id] { queue_.save(id, std::nullopt, false); });
    menu->addAction(buttonTitle(PlatformWording::showOriginalInFolder), this,
                    [this, id] { queue_.showOriginal(id); });
    menu->addSeparator();
    if (isUnfinishedWork(job_.state))
        menu->addAction("Cancel", this, [this, id] { queue_.cancel(id); });
    else
        menu->addAction("Remove from List", this, [this, id] { queue_.discard(id); });
    // QMenu shows no tooltips for its actions unless told to, and the Save entry carries its hint
    // in one.
    menu->setToolTipsVisible(true);
    return menu;
}

// 0x7f is the delete control character, so an event that carries it as text counts whatever its
// key code.
bool JobRow::removeKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Delete || event.key() == Qt::Key_Backspace ||
           event.text() == QString(QChar(0x7f));
}

void JobRow::keyPressEvent(QKeyEvent* event) {
    const auto id = job_.id;
    if (removeKey(*event)) {
        // A held key repeats only while the row stays as it was when the key went down, so a
        // cancel followed by auto-repeat never also removes the row (and a finished copy).
        if (!event->isAutoRepeat())
            heldDeleteBeganOn_ = job_.state;
        // A press on a running job records that state; once update() brings another, the repeats
        // no longer match and do nothing until a fresh press. If the key was already held when the
        // focus first came here, nothing is recorded, and an empty value matches no state.
        if (!event->isAutoRepeat() || heldDeleteBeganOn_ == job_.state)
            queue_.removeOrCancel(id);
        return event->accept();
    }
    // Key events start out accepted, so a case that just returns keeps the key, while ignore()
    // passes it on to the parent widget. Space and Return are passed on when the queue has nothing
    // to do for them.
    switch (event->key()) {
        case Qt::Key_Space:
            if (!queue_.canPreview(id))
                return event->ignore();
            return queue_.setPreview(id);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!queue_.primaryAction(id))
                event->ignore();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // The row does not know its neighbours, so it only reports the key.
            return emit focusMoveAsked(event->key());
        default:
            QFrame::keyPressEvent(event);
    }
}

// The pointer's events and the list may report the same thing twice; the second report ends here
// without a repaint.
void JobRow::setHovering(bool hovering) {
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    showRemove();
    QFrame::update();
}

void JobRow::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QFrame::enterEvent(event);
}

void JobRow::leaveEvent(QEvent* event) {
    setHovering(false);
    QFrame::leaveEvent(event);
}

// Runs before the child sees the press, and the base class returns false, so the child still gets
// it and its button still clicks. The second press of a double-click arrives as its own event
// type, hence both are tested.
bool JobRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        setFocus(Qt::MouseFocusReason);
    return QFrame::eventFilter(watched, event);
}

// QWidget's own handler would run mousePressEvent() again; the first press has already given the
// row the focus.
void JobRow::mouseDoubleClickEvent(QMouseEvent*) {
    openPreview();
}

// The filter sits on the children only, so a press on the bare row is handled here.
void JobRow::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

// popup() returns at once, so the menu has to delete itself when it closes.
void JobRow::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void JobRow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (focused_)
        painter.fillRect(rect(), Brand::focusedRowFill());
    else if (hovering_)
        painter.fillRect(rect(), Brand::hoveredRowFill(palette()));
    // Drawn over the fill. The inset of 0.75 is half the pen's 1.5, so the outer edge of the
    // stroke meets the row's edge instead of being cut off by it.
    if (focused_) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        painter.setPen(QPen(Brand::focusedRowRing(palette()), 1.5));
        painter.drawPath(ring);
    }
    painter.setPen(QPen(Brand::textAt(palette(), 0.12), 1));
    // Half a pixel up centres the one-pixel line on the last row of pixels: at a height of 64 it
    // runs at 63.5 and covers 63 to 64.
    painter.drawLine(QPointF(62, height() - 0.5), QPointF(width(), height() - 0.5));
    QFrame::paintEvent(event);
}

}  // namespace veltrin
