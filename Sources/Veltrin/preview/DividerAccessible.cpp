/*
 * Presents a comparison widget to assistive technology as a slider and moves its divider on
 * request. Keys, the increase and decrease actions and values set from outside all end in the
 * subclass's divide(), with a share limited to 0 to 1 and only while movable() holds. The static
 * functions start from a plain widget and look up its interface first, doing nothing if there is
 * none that fits. What was last announced is kept as a property on the widget.
 */
#include "Veltrin/preview/DividerAccessible.h"

#include <QWidget>

#include <algorithm>
#include <optional>

#include "VeltrinCore/preview/DividerShare.h"

namespace veltrin {

namespace {

constexpr const char* announcedProperty = "veltrinAnnounced";

// The change of the share, in percent, that a key asks for; ±101 reaches an end from anywhere.
std::optional<int> keyChange(int qtKey, int step, int page) {
    switch (qtKey) {
        case Qt::Key_Left:
            return -step;
        case Qt::Key_Right:
            return step;
        case Qt::Key_PageDown:
            return -page;
        case Qt::Key_PageUp:
            return page;
        case Qt::Key_Home:
            return -101;
        case Qt::Key_End:
            return 101;
        default:
            return std::nullopt;
    }
}

DividerAccessible* dividerOf(QWidget* widget) {
    // The cast gives null for a widget whose interface is of another kind, which the callers treat
    // as no divider.
    return dynamic_cast<DividerAccessible*>(QAccessible::queryAccessibleInterface(widget));
}

}  // namespace

DividerAccessible::DividerAccessible(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Slider) {}

// Only a changed sentence is announced (it holds the share), so a playing video tells of its
// position once a second rather than at every frame.
void DividerAccessible::announce(QWidget* widget) {
    auto* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return;
    const QString sentence = accessible->text(QAccessible::Description);
    if (widget->property(announcedProperty) == sentence)
        return;
    // Stored before the events go out, so an announcement set off by one of them finds the
    // sentence already told.
    widget->setProperty(announcedProperty, sentence);
    // Both events are sent because text() gives the same sentence as value and as description.
    QAccessibleValueChangeEvent value(widget, sentence);
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent description(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

bool DividerAccessible::movesNow(QWidget* widget) {
    const auto* divider = dividerOf(widget);
    return divider != nullptr && divider->movable();
}

bool DividerAccessible::press(QWidget* widget, int qtKey) {
    auto* divider = dividerOf(widget);
    const auto change = keyChange(qtKey, step, page);
    if (divider == nullptr || !divider->movable() || !change)
        return false;
    // Clamping makes the last step a short one: 0.97 plus 5 % stops at 1, and End from 0.3 gives
    // 1.31, which also becomes 1.
    divider->divide(std::clamp(divider->fraction() + *change / 100.0, 0.0, 1.0));
    return true;
}

void* DividerAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Qt uses the returned pointer as a QAccessibleValueInterface, the second base, so the cast
    // must adjust the address; a plain this would point at the wrong part.
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QWidget* DividerAccessible::shownButton() const {
    auto* button = zoomButton();
    // Asks whether the button would show if the comparison did, so a hidden window does not change
    // the child count. The three child functions below share this test and therefore agree.
    return button != nullptr && button->isVisibleTo(widget()) ? button : nullptr;
}

int DividerAccessible::childCount() const {
    return shownButton() ? 1 : 0;
}

QAccessibleInterface* DividerAccessible::child(int index) const {
    auto* button = shownButton();
    return index == 0 && button ? QAccessible::queryAccessibleInterface(button) : nullptr;
}

int DividerAccessible::indexOfChild(const QAccessibleInterface* child) const {
    auto* button = shownButton();
    return button && child && child->object() == button ? 0 : -1;
}

QString DividerAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Name)
        return name();
    if (kind == QAccessible::Value || kind == QAccessible::Description)
        return spoken();
    return QAccessibleWidget::text(kind);
}

QVariant DividerAccessible::currentValue() const {
    return DividerShare::percent(fraction());
}

QVariant DividerAccessible::maximumValue() const {
    return movable() ? QVariant(100) : currentValue();
}

QVariant DividerAccessible::minimumValue() const {
    return movable() ? QVariant(0) : currentValue();
}

void DividerAccessible::setCurrentValue(const QVariant& value) {
    bool number = false;
    const double percent = value.toDouble(&number);
    // Values that are not numbers are ignored; 30 becomes 0.3 and 140 becomes 1.
    if (number && movable())
        divide(std::clamp(percent / 100, 0.0, 1.0));
}

QStringList DividerAccessible::actionNames() const {
    if (!movable())
        return namedActions();
    return QStringList{increaseAction(), decreaseAction()} + namedActions();
}

void DividerAccessible::doAction(const QString& name) {
    if (name == increaseAction() || name == decreaseAction()) {
        const double delta = (name == increaseAction() ? step : -step) / 100.0;
        // Checked again here, since a client may ask for an action it listed while the divider
        // could still move.
        if (movable())
            divide(std::clamp(fraction() + delta, 0.0, 1.0));
    } else {
        doNamedAction(name);
    }
}

}  // namespace veltrin
