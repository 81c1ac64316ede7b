#pragma once

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace veltrin {

// A comparison as a screen reader meets it: one slider, whatever lies inside it hidden, whose
// value is the original's share left of the divider in whole percent, 0 to 100 in steps of 5
// (the platform's value interface, which is how Linux reads a slider), and whose description
// (and value text, where a platform reads one) is the comparison's spoken sentence. The
// increase and decrease actions and a value set from outside move the divider. The image and
// the video comparison each say what they are, what they read out and how the divider moves.
class DividerAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit DividerAccessible(QWidget* widget);

    // Tells assistive technology that the divider or the sentence of `widget` changed, when
    // they did since it last told.
    static void announce(QWidget* widget);

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return step; }

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  protected:
    static constexpr int step = 5;

    virtual QString name() const = 0;
    virtual QString spoken() const = 0;
    virtual double fraction() const = 0;
    // Moves the divider to `fraction`, already within 0 to 1, where the comparison lets it.
    virtual void divide(double fraction) = 0;
    // The comparison's own named actions, after increase and decrease.
    virtual QStringList namedActions() const = 0;
    virtual void doNamedAction(const QString& name) = 0;
};

}  // namespace veltrin
