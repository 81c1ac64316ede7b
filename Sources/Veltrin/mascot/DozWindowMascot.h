#pragma once

#include <QObject>
#include <vector>

#include "Veltrin/mascot/DozPerformance.h"
#include "Veltrin/mascot/DozStage.h"
#include "VeltrinCore/mascot/DozActivityTracker.h"

class QWidget;

namespace veltrin {

class DozClock;
class DozSystemState;
class StagedDoz;
struct Job;

// The mascot of the main window, everything the window plugs in: it watches the job list,
// tells the bird what to do and hands out the birds drawn on its one stage (the 50-point
// header bird, the empty state's large one). The performance covers `content`, so hovering
// anywhere over it counts as input. Main thread only; `content`, `system` and `clock` must
// outlive it.
class DozWindowMascot : public QObject {
  public:
    DozWindowMascot(QWidget& content, DozSystemState& system, DozClock& clock);

    // At every change of the list, with the whole list: the bird works while anything is
    // pending, reacts once when the batch settles, and may nap while the list is empty.
    void showJobs(const std::vector<Job>& jobs);
    // True while files are dragged over the window: the bird anticipates them.
    void setTargeted(bool targeted);
    // True while the preview sheet covers the window: the bird stands still.
    void setCovered(bool covered);

    // The header's bird: 50 points, with the header's motion scale.
    StagedDoz* headerBird(QWidget* parent);
    // The empty state's bird: 180 points, motion scale 1.
    StagedDoz* emptyStateBird(QWidget* parent);

    const DozActivity& activity() const { return tracker_.activity(); }
    const DozStage& stage() const { return stage_; }
    const DozPerformance& performance() const { return performance_; }

  private:
    DozActivityTracker tracker_;
    DozStage stage_;
    DozPerformance performance_;
};

}  // namespace veltrin
