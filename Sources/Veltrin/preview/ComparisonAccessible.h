#pragma once

#include <QAccessibleWidget>

namespace veltrin {

class ComparisonView;

// The still comparison as one accessible element: a slider labelled "Comparison divider"
// whose value reads the divider's share and the zoom state, adjusted in steps of 0.05, with
// the zoom button's action by name; the pictures, tags and buttons inside are not exposed.
class ComparisonAccessible : public QAccessibleWidget {
  public:
    explicit ComparisonAccessible(ComparisonView* view);

    // Registers the factory that gives every ComparisonView this interface; idempotent.
    static void install();

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    ComparisonView* view() const;
    QString zoomAction() const;
};

}  // namespace veltrin
