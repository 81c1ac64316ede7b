#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPropertyAnimation;

namespace veltrin {

class DozSystemState;
class WindowQueue;

// The line above the rows that tells in one sentence what the whole batch is doing: a
// 140-point progress bar of the engine's smoothed progress while files compress, the save
// symbol while copies wait, a green check once all is done. Read out as one status bar named
// by the spoken sentence over only its progress bar ("Progress of all files"), whose value says
// how far the batch is, so the sentence and the share are each heard once. Redrawn from the
// queue on every change.
// A new sentence fades in and the bar glides to its new value in 0.4 s, unless the desktop asks
// for less motion (`motion`, which must outlive the line; none: motion is allowed), when both
// jump.
class StatusLine : public QWidget {
    Q_OBJECT

  public:
    explicit StatusLine(WindowQueue& queue, const DozSystemState* motion = nullptr,
                        QWidget* parent = nullptr);

    void refresh();
    QLabel* line() const { return line_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* mark() const { return mark_; }

  private:
    bool moves() const;
    void showValue(int value, bool wasShown);
    void showLine(const QString& text);

    WindowQueue& queue_;
    const DozSystemState* motion_;
    QProgressBar* bar_ = nullptr;
    QPropertyAnimation* glide_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    QLabel* mark_ = nullptr;
    QLabel* line_ = nullptr;
};

}  // namespace veltrin
