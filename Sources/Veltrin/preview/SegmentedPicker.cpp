/*
 * Shows a row of checkable buttons as one control that takes the focus, the keys and the screen
 * reader's attention for all of them. The button group holds the only record of the choice, and a
 * button's id in it is its option's index, which ties the group to the list of options. Clicks and
 * arrow keys both go through choose(), which moves the mark with setCurrent(), takes the focus and
 * emits the signal; code that calls setCurrent() directly emits nothing. Colours are worked out
 * from the palette into one style sheet, rebuilt when the palette changes.
 */
#include "Veltrin/preview/SegmentedPicker.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "Veltrin/base/AccessibleElement.h"
#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/MarkColours.h"
#include "Veltrin/base/TextColours.h"

namespace veltrin {

namespace {

// Room round the segments for the focus ring.
constexpr int ringRoom = 3;

// One element, the picker, whose value is the option chosen; its segments are not heard apart.
// The value is its text too, read only, as a screen reader on this desktop reads a picker's.
class PickerAccessible : public AccessibleElement, public QAccessibleTextInterface {
  public:
    explicit PickerAccessible(SegmentedPicker* picker)
        : AccessibleElement(picker, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The text interface is a second base class, so the cast adjusts the pointer to that part
        // of the object before it becomes a void pointer; a bare `this` would point at the wrong
        // part.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return AccessibleElement::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return value();
        return AccessibleElement::text(kind);
    }

    // `end` is exclusive: for the value "Side", 1 to 3 gives "id".
    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(value().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Equal offsets mean an empty selection, in keeping with a selection count of 0.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = *end = 0;
        return {};
    }

  private:
    // Read from the widget at each call, so there is no stored value to keep in step with the
    // choice.
    QString value() const { return static_cast<const SegmentedPicker*>(widget())->currentText(); }
};

using PickerAccessibleOf = AccessibleFactory<PickerAccessible, SegmentedPicker>;

// `colour` at `opacity` over `under`, as a style sheet's opaque colour.
QString shown(QColor colour, double opacity, const QColor& under) {
    // name() writes a colour without its alpha, so the blend with `under` has to happen before it;
    // `colour` is a copy, so the caller's stays as it was.
    colour.setAlphaF(float(opacity));
    return TextColours::over(colour, under).name();
}

// The segments' look in `palette`, the outer corners rounded: the others on the button's face,
// the chosen one filled with the highlight, standing out from them and from the window by 3:1
// (MarkColours), its title legible on that fill.
QString segmentsStyle(const QPalette& palette) {
    const auto face = palette.color(QPalette::Button);
    const auto text = palette.color(QPalette::ButtonText);
    const auto chosen = MarkColours::standingOut(palette.color(QPalette::Highlight),
                                                 {face, palette.color(QPalette::Window)});
    // Judged against the adjusted fill rather than the palette's highlight, so `chosen` must be
    // worked out first.
    const auto chosenText =
        TextColours::legible(palette.color(QPalette::HighlightedText), {chosen});
    // Segments drop their left border so that neighbours share a single line, and the first one
    // gets its own back. The border is the text colour at 30 % over the face, the hover fill the
    // same at 8 %.
    return QString(
               "QToolButton { background: %1; color: %2; border: 1px solid %3; "
               "border-left-width: 0; padding: 3px 10px; }"
               "QToolButton:hover:!checked { background: %4; }"
               "QToolButton:checked { background: %5; color: %6; border-color: %5; }"
               "QToolButton[first=\"true\"] { border-left-width: 1px; border-top-left-radius: 5px; "
               "border-bottom-left-radius: 5px; }"
               "QToolButton[last=\"true\"] { border-top-right-radius: 5px; "
               "border-bottom-right-radius: 5px; }")
        .arg(face.name(), text.name(), shown(text, 0.3, face), shown(text, 0.08, face),
             chosen.name(), chosenText.name());
}

}  // namespace

SegmentedPicker::SegmentedPicker(const QString& name, const QStringList& options, QWidget* parent)
    : QWidget(parent), options_(options), segments_(new QButtonGroup(this)) {
    PickerAccessibleOf::install();
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
    row->setSpacing(0);
    for (int index = 0; index < options.size(); ++index) {
        auto* segment = new QToolButton(this);
        segment->setText(buttonTitle(options[index]));
        segment->setCheckable(true);
        // Without a focus of their own the segments add no Tab stops, and the arrow keys reach the
        // picker's keyPressEvent().
        segment->setFocusPolicy(Qt::NoFocus);
        AccessibleElement::unheard(segment);
        // The id is the option's index; current(), segment() and the idClicked signal all rely on
        // that.
        segments_->addButton(segment, index);
        row->addWidget(segment);
    }
    // front() and back() need at least one button. A sole option gets both properties and so is
    // rounded at both ends. They are set before restyle(), as the style sheet's selectors read
    // them.
    if (!options.isEmpty()) {
        segments_->buttons().front()->setProperty("first", true);
        segments_->buttons().back()->setProperty("last", true);
    }
    restyle();
    connect(segments_, &QButtonGroup::idClicked, this, &SegmentedPicker::choose);
    setCurrent(0);
}

void SegmentedPicker::restyle() {
    const auto style = segmentsStyle(palette());
    for (auto* segment : segments_->buttons())
        segment->setStyleSheet(style);
}

void SegmentedPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The style sheet holds fixed colour values, so it doesn't follow a new palette unless it is
    // built again.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

int SegmentedPicker::current() const {
    // This is -1 while no segment is checked, as in a picker without options.
    return segments_->checkedId();
}

QString SegmentedPicker::currentText() const {
    // value() gives an empty string for an index out of range, -1 included.
    return options_.value(current());
}

void SegmentedPicker::setCurrent(int index) {
    auto* segment = segments_->button(index);
    // An index without a segment is ignored, and the segment already checked causes no
    // accessibility event.
    if (segment == nullptr || segment->isChecked())
        return;
    // The group is exclusive by default, so this unchecks the previous segment. It comes before
    // the event, whose currentText() must already be the new option.
    segment->setChecked(true);
    QAccessibleValueChangeEvent changed(this, currentText());
    QAccessible::updateAccessibility(&changed);
}

QAbstractButton* SegmentedPicker::segment(int index) const {
    return segments_->button(index);
}

// The signal goes out even when `index` is already the current one, so a listener may hear the
// same choice twice running.
void SegmentedPicker::choose(int index) {
    setCurrent(index);
    setFocus(Qt::MouseFocusReason);
    emit chosen(index);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            step = -1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            step = 1;
            break;
        case Qt::Key_Space:
            // Space belongs to the picker, as to a button, and plays nothing under it.
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // In a right-to-left layout the next option lies to the left, so Left and Right swap; Up and
    // Down keep their direction.
    if (layoutDirection() == Qt::RightToLeft &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right))
        step = -step;
    // Adding `count` keeps the sum from going negative before the remainder: with three options,
    // Left from 0 gives (0 - 1 + 3) % 3 = 2, and Right from 2 gives (2 + 1 + 3) % 3 = 0. With
    // nothing checked, max() counts from 0 instead of -1.
    const auto count = static_cast<int>(segments_->buttons().size());
    if (count > 0)
        choose((std::max(current(), 0) + step + count) % count);
    event->accept();
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pixel of the picker's background lies between the ring and the segments.
    const auto ring = MarkColours::focus(
        palette(), {palette().color(backgroundRole()), palette().color(QPalette::Button)});
    // A pen 2 wide, centred on a rectangle inset by 1, covers the outer 2 pixels of the margin of
    // `ringRoom`.
    painter.setPen(QPen(ring, 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void SegmentedPicker::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // paintEvent() draws the ring according to hasFocus(), so gaining the focus needs a repaint,
    // as does losing it.
    update();
}

void SegmentedPicker::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace veltrin
