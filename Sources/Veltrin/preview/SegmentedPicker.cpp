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
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return AccessibleElement::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return value();
        return AccessibleElement::text(kind);
    }

    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(value().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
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
    QString value() const { return static_cast<const SegmentedPicker*>(widget())->currentText(); }
};

using PickerAccessibleOf = AccessibleFactory<PickerAccessible, SegmentedPicker>;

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
        segment->setFocusPolicy(Qt::NoFocus);
        AccessibleElement::unheard(segment);
        segments_->addButton(segment, index);
        row->addWidget(segment);
    }
    connect(segments_, &QButtonGroup::idClicked, this, &SegmentedPicker::choose);
    setCurrent(0);
}

int SegmentedPicker::current() const {
    return segments_->checkedId();
}

QString SegmentedPicker::currentText() const {
    return options_.value(current());
}

void SegmentedPicker::setCurrent(int index) {
    auto* segment = segments_->button(index);
    if (segment == nullptr || segment->isChecked())
        return;
    segment->setChecked(true);
    QAccessibleValueChangeEvent changed(this, currentText());
    QAccessible::updateAccessibility(&changed);
}

QAbstractButton* SegmentedPicker::segment(int index) const {
    return segments_->button(index);
}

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
    if (layoutDirection() == Qt::RightToLeft &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right))
        step = -step;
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
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void SegmentedPicker::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SegmentedPicker::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace veltrin
