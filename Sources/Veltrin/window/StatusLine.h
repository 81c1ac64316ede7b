#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace veltrin {

class WindowQueue;

// The line above the rows that tells in one sentence what the whole batch is doing: a
// 140-point progress bar of the engine's smoothed progress while files compress, the save
// symbol while copies wait, a green check once all is done. Read out as one element with the
// spoken sentence and, while compressing, "N percent". Redrawn from the queue on every change.
class StatusLine : public QWidget {
  public:
    explicit StatusLine(WindowQueue& queue, QWidget* parent = nullptr);

    void refresh();
    QLabel* line() const { return line_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* mark() const { return mark_; }

  private:
    WindowQueue& queue_;
    QProgressBar* bar_ = nullptr;
    QLabel* mark_ = nullptr;
    QLabel* line_ = nullptr;
};

}  // namespace veltrin
