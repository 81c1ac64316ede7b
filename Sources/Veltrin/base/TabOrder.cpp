#include "Veltrin/base/TabOrder.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace veltrin::TabOrder {

namespace {

void addLaidOut(const QLayout& layout, std::vector<QWidget*>& widgets) {
    for (int index = 0; index < layout.count(); ++index) {
        auto* item = layout.itemAt(index);
        if (auto* widget = item->widget())
            widgets.push_back(widget);
        else if (const auto* inner = item->layout())
            addLaidOut(*inner, widgets);
    }
}

// The widget's own children that are no windows: those in its layout in their order, then
// the others in the order they were made.
std::vector<QWidget*> childrenInOrder(const QWidget& widget) {
    std::vector<QWidget*> laid;
    if (const auto* layout = widget.layout())
        addLaidOut(*layout, laid);
    std::vector<QWidget*> ordered;
    for (auto* each : laid)
        if (each->parentWidget() == &widget && !each->isWindow())
            ordered.push_back(each);
    for (auto* object : widget.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() &&
            std::find(ordered.begin(), ordered.end(), child) == ordered.end())
            ordered.push_back(child);
    }
    return ordered;
}

void walk(QWidget& widget, std::vector<QWidget*>& stops) {
    if ((widget.focusPolicy() & Qt::TabFocus) && widget.focusProxy() == nullptr)
        stops.push_back(&widget);
    for (auto* child : childrenInOrder(widget))
        walk(*child, stops);
}

// Qt takes the other checkable members out of the Tab chain as a member takes the focus: the
// member takes it as Qt has it do, and then every member is put back. Qt's arrows only move the
// focus from a member that is not chosen, and give the key on from the last one: here they
// choose, round the group.
class MembersKeeper : public QObject {
  public:
    explicit MembersKeeper(QButtonGroup& group) : QObject(&group), group_(group) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            return arrow(watched, static_cast<QKeyEvent&>(*event));
        if (event->type() != QEvent::FocusIn)
            return false;
        watched->event(event);
        for (auto* member : group_.buttons())
            member->setFocusPolicy(Qt::FocusPolicy(member->focusPolicy() | Qt::TabFocus));
        return true;
    }

  private:
    bool arrow(QObject* watched, const QKeyEvent& key) {
        int step = 0;
        if (key.key() == Qt::Key_Left || key.key() == Qt::Key_Up)
            step = -1;
        else if (key.key() == Qt::Key_Right || key.key() == Qt::Key_Down)
            step = 1;
        if (step == 0 || key.modifiers() & ~Qt::KeypadModifier)
            return false;
        std::vector<QAbstractButton*> choices;
        for (auto* member : group_.buttons())
            if (member->isEnabled() && member->isVisibleTo(member->window()))
                choices.push_back(member);
        const auto at = std::find(choices.begin(), choices.end(), watched);
        if (at == choices.end())
            return false;
        const auto count = static_cast<long>(choices.size());
        auto* next =
            choices[static_cast<std::size_t>(((at - choices.begin()) + step + count) % count)];
        next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        if (!next->isChecked())
            next->click();
        return true;
    }

    QButtonGroup& group_;
};

}  // namespace

std::vector<QWidget*> laidOut(QWidget& root) {
    std::vector<QWidget*> stops;
    walk(root, stops);
    return stops;
}

void followLayout(QWidget& root) {
    const auto stops = laidOut(root);
    for (std::size_t index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1], stops[index]);
}

void keepEveryMember(QButtonGroup& group) {
    constexpr const char* kept = "veltrinEveryMemberKept";
    if (group.property(kept).toBool())
        return;
    group.setProperty(kept, true);
    auto* keeper = new MembersKeeper(group);
    for (auto* member : group.buttons())
        member->installEventFilter(keeper);
}

}  // namespace veltrin::TabOrder
