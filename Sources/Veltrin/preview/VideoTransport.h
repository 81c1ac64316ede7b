#pragma once

#include <QWidget>

#include "VeltrinCore/preview/VideoComparisonLayout.h"
#include "VeltrinCore/preview/VideoTimeline.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace veltrin {

class SegmentedPicker;

// The row under the players: previous frame, play or pause, next frame, the position slider,
// the time ("1:05 / 3:20"), the layout switch and the sound switch, the switches on a row of
// their own where the width does not hold them all. It holds no playback state
// of its own: the owner shows the pair's state through setState() and carries out what the
// row's signals ask. Main thread only.
class VideoTransport : public QWidget {
    Q_OBJECT

  public:
    struct State {
        bool playing = false;
        // Whether the frame buttons, play and the slider may be used: the pair is ready with a
        // timeline longer than 0.
        bool ready = false;
        double time = 0;
        VideoTimeline timeline;
        VideoComparisonLayout::Mode mode = VideoComparisonLayout::Mode::divider;
        bool soundFromCopy = false;
        bool operator==(const State&) const = default;
    };

    explicit VideoTransport(QWidget* parent = nullptr);

    // Shows `state`; a slider the user is dragging keeps its position.
    void setState(const State& state);
    const State& state() const { return state_; }
    // As narrow as the row goes with the switches on a row of their own.
    QSize minimumSizeHint() const override;

    // The slider's steps per second of the timeline.
    static constexpr int sliderScale = 1000;

  signals:
    void stepRequested(int frames);
    void playPauseRequested();
    // While the slider moves, each new position in seconds; scrubEnded once it is let go.
    void scrubbed(double seconds);
    void scrubEnded();
    void modeChosen(VideoComparisonLayout::Mode mode);
    void soundChosen(bool fromCopy);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QToolButton* frameButton(int frames);
    void fitRows();
    void sliderAction(int action);
    void refresh();
    void showPlaying();
    void showPosition();

    State state_;
    QBoxLayout* rows_ = nullptr;
    QToolButton* previous_;
    QToolButton* play_;
    QToolButton* next_;
    QSlider* slider_;
    QLabel* time_;
    SegmentedPicker* layout_;
    QComboBox* sound_;
};

}  // namespace veltrin
