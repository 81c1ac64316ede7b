#pragma once

#include "Veltrin/preview/DividerAccessible.h"

namespace veltrin {

class ComparisonView;

// The still comparison as one accessible element: a slider labelled "Comparison divider"
// whose value is the divider's share and whose sentence adds the zoom state, with the zoom
// button's action by name; of what lies inside only the zoom button is exposed, a push button
// pressed like any other.
class ComparisonAccessible : public DividerAccessible {
  public:
    explicit ComparisonAccessible(ComparisonView* view);

    // Registers the factory that gives every ComparisonView this interface; idempotent.
    static void install();

  protected:
    QString name() const override { return "Comparison divider"; }
    QString spoken() const override;
    double fraction() const override;
    void divide(double fraction) override;
    QWidget* zoomButton() const override;
    QStringList namedActions() const override;
    void doNamedAction(const QString& name) override;

  private:
    ComparisonView* view() const;
    QString zoomAction() const;
};

}  // namespace veltrin
