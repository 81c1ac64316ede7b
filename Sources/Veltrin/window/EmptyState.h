#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace veltrin {

// What the panel shows while the list is empty: the large bird (when the window has a
// mascot), "Drop a little baggage." (or, while files hover, "A soft landing, right here."),
// what Veltrin does, "Add Files…" and the formats it takes. A click anywhere asks for files.
class EmptyState : public QWidget {
    Q_OBJECT

  public:
    // `bird` may be null; it is placed on top.
    EmptyState(QWidget* bird, QWidget* parent = nullptr);

    void setTargeted(bool targeted);
    // While an update installs the button is disabled; a click on the panel still asks (the
    // queue refuses then).
    void setMayAddFiles(bool may);

    QLabel* title() const { return title_; }
    QPushButton* addFiles() const { return addFiles_; }

  signals:
    void filesWanted();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QLabel* title_ = nullptr;
    QPushButton* addFiles_ = nullptr;
};

}  // namespace veltrin
