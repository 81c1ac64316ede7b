#pragma once

#include <QAccessibleWidget>

namespace veltrin {

class JobRow;

// A row as one accessible element over its controls, labelled by the row's summary, with two
// actions by name: cancelling or removing the job (worded as the state allows), then showing
// the original in the file manager. Each calls the queue by the job's identifier.
class JobRowAccessible : public QAccessibleWidget {
  public:
    explicit JobRowAccessible(JobRow* row);

    // Registers the factory that gives every JobRow this interface; idempotent.
    static void install();

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    JobRow* row() const;
    QString removeAction() const;
};

}  // namespace veltrin
