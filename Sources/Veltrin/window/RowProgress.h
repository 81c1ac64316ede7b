#pragma once

#include <QBasicTimer>
#include <QProgressBar>
#include <optional>

namespace veltrin {

// A slim progress bar drawn as a track in every style, never as an empty box: a row's, and the
// preview area's while a copy is made. With a range it fills to its value like any progress
// bar; with none (0 to 0: the worker reports no progress for this file) a short segment sweeps
// to and fro so a file at work never looks finished. It sweeps only while shown. Main thread
// only.
class RowProgress : public QProgressBar {
  public:
    explicit RowProgress(QWidget* parent = nullptr);

    // Shows `percent` (0 to 100) of the work done, or with none the sweeping segment.
    void setPercent(std::optional<int> percent);

    bool isSweeping() const { return sweep_.isActive(); }
    // Where the segment starts, as a fraction of the free track (0 at the left, 1 at the right).
    double sweepPosition() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    bool isBusy() const { return minimum() == 0 && maximum() == 0; }
    void followRange();

    QBasicTimer sweep_;
    int phase_ = 0;
};

}  // namespace veltrin
