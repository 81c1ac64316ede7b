#include "Veltrin/preview/DividerAccessible.h"

#include <QWidget>

#include <algorithm>

#include "VeltrinCore/preview/DividerShare.h"

namespace veltrin {

namespace {

constexpr const char* announcedProperty = "veltrinAnnounced";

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
    widget->setProperty(announcedProperty, sentence);
    QAccessibleValueChangeEvent value(widget, sentence);
    QAccessible::updateAccessibility(&value);
    QAccessibleEvent description(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

void* DividerAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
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
        if (movable())
            divide(std::clamp(fraction() + delta, 0.0, 1.0));
    } else {
        doNamedAction(name);
    }
}

}  // namespace veltrin
