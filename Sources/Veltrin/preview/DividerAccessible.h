#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace veltrin {

// A comparison as a screen reader meets it: one slider, whatever lies inside it hidden but its
// zoom button, a push button of its own while it shows, whose value is the original's share left of
// the divider in whole percent from 0 to 100 (the platform's value interface, which is how Linux
// reads a slider): any whole percent after a drag, stepped by 5 by the increase and decrease
// actions. Its description (and value text, where a platform reads one) is the comparison's spoken
// sentence. The two actions and a value set from outside move the divider; while the divider cannot
// move (it is not shown), neither action is offered and the value's range is the value alone. The
// image and the video comparison each say what they are, what they read out and when the divider
// moves.
class DividerAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit DividerAccessible(QWidget* widget);

    // Tells assistive technology that the divider or the sentence of `widget` changed, when
    // they did since it last told.
    static void announce(QWidget* widget);
    // Whether `widget` is a comparison read through this interface whose divider can move now.
    static bool movesNow(QWidget* widget);
    // Moves the divider of `widget`, a comparison whose divider can move now, for a key as a
    // focused slider does: left and right by a step (5 %), Page Up and Page Down by a page
    // (25 %), Home and End to its ends. Whether the key was one of those and was used.
    static bool press(QWidget* widget, int qtKey);

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    // Nothing else inside is a child here: an event of something else inside (a failure's text
    // changing) must not be told at an index past the count.
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text kind) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return step; }

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  protected:
    static constexpr int step = 5;
    static constexpr int page = 25;

    virtual QString name() const = 0;
    virtual QString spoken() const = 0;
    virtual double fraction() const = 0;
    // Whether the divider shows, and so may be moved.
    virtual bool movable() const { return true; }
    // Moves the divider to `fraction`, already within 0 to 1; only while it is movable.
    virtual void divide(double fraction) = 0;
    // The zoom button inside the comparison.
    virtual QWidget* zoomButton() const = 0;
    // The comparison's own named actions, after increase and decrease.
    virtual QStringList namedActions() const = 0;
    virtual void doNamedAction(const QString& name) = 0;

  private:
    // The zoom button while it shows, else nothing.
    QWidget* shownButton() const;
};

}  // namespace veltrin
