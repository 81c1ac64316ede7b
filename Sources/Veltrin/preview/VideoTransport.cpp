#include "Veltrin/preview/VideoTransport.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/preview/SegmentedPicker.h"

namespace veltrin {

namespace {

using Mode = VideoComparisonLayout::Mode;

constexpr int rowSpacing = 10;

// The slider never has an empty range, even before the timeline is known.
constexpr double shortestRange = 0.1;

int sliderSteps(double seconds) {
    return static_cast<int>(std::lround(seconds * VideoTransport::sliderScale));
}

// A transport symbol in the widget's button colour, faded while its button is disabled.
QIcon symbolIcon(const QString& name, const QWidget* widget) {
    constexpr int size = 14;
    QColor colour = widget->palette().color(QPalette::ButtonText);
    QIcon icon(Symbols::pixmap(name, colour, size));
    colour.setAlphaF(colour.alphaF() * 0.35);
    icon.addPixmap(Symbols::pixmap(name, colour, size), QIcon::Disabled);
    return icon;
}

QString timeText(const VideoTransport::State& state) {
    return QString::fromStdString(VideoTimeline::label(state.time) + " / " +
                                  VideoTimeline::label(state.timeline.duration()));
}

}  // namespace

VideoTransport::VideoTransport(QWidget* parent)
    : QWidget(parent),
      previous_(frameButton(-1)),
      play_(new QToolButton(this)),
      next_(frameButton(1)),
      slider_(new QSlider(Qt::Horizontal, this)),
      time_(new QLabel(this)),
      layout_(new SegmentedPicker("Comparison layout", {"Divider", "Side by side"}, this)),
      sound_(new QComboBox(this)) {
    play_->setAutoRaise(true);
    play_->setFixedWidth(play_->sizeHint().height() + 4);
    connect(play_, &QToolButton::clicked, this, &VideoTransport::playPauseRequested);

    slider_->setAccessibleName("Position");
    slider_->setMinimumWidth(120);
    slider_->setSingleStep(sliderScale / 10);
    connect(slider_, &QSlider::sliderMoved, this,
            [this](int value) { emit scrubbed(double(value) / sliderScale); });
    connect(slider_, &QSlider::sliderReleased, this, &VideoTransport::scrubEnded);
    connect(slider_, &QSlider::actionTriggered, this, &VideoTransport::sliderAction);

    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    time_->setFont(caption);
    auto faded = time_->palette();
    faded.setColor(QPalette::WindowText, TextColours::secondary(faded));
    time_->setPalette(faded);

    // The options in the order of the layouts.
    connect(layout_, &SegmentedPicker::chosen, this, [this](int index) {
        const auto mode = index == 0 ? Mode::divider : Mode::sideBySide;
        if (mode != state_.mode)
            emit modeChosen(mode);
    });

    sound_->addItems({"Original's sound", "Copy's sound"});
    sound_->setToolTip("Which file you hear; the other is muted");
    sound_->setAccessibleName("Sound from");
    connect(sound_, &QComboBox::activated, this,
            [this](int index) { emit soundChosen(index == 1); });

    auto* playing = new QHBoxLayout;
    playing->setSpacing(rowSpacing);
    for (QWidget* control : std::initializer_list<QWidget*>{previous_, play_, next_})
        playing->addWidget(control);
    playing->addWidget(slider_, 1);
    playing->addWidget(time_);
    auto* switches = new QHBoxLayout;
    switches->setSpacing(rowSpacing);
    switches->addStretch(1);
    // Each switch shows its words whole, never squeezed.
    for (QWidget* each : std::initializer_list<QWidget*>{layout_, sound_}) {
        each->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        switches->addWidget(each);
    }
    rows_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    rows_->setContentsMargins(0, 0, 0, 0);
    // The least width is that of the switches on a row of their own (minimumSizeHint), not the
    // layout's of the moment, or a window could never narrow enough for them to move there.
    rows_->setSizeConstraint(QLayout::SetNoConstraint);
    rows_->addLayout(playing, 1);
    rows_->addLayout(switches);

    refresh();
    fitRows();
}

// The switches follow the time on one row while all fits at the slider's least width, and
// take a row of their own, at its right end, when not.
void VideoTransport::fitRows() {
    const auto* playing = rows_->itemAt(0)->layout();
    const auto* switches = rows_->itemAt(1)->layout();
    const int wanted = playing->minimumSize().width() + rowSpacing + switches->sizeHint().width();
    const bool stacked = wanted > width();
    rows_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    rows_->setSpacing(stacked ? 6 : rowSpacing);
}

QSize VideoTransport::minimumSizeHint() const {
    const auto* playing = rows_->itemAt(0)->layout();
    const auto* switches = rows_->itemAt(1)->layout();
    return {std::max(playing->minimumSize().width(), switches->sizeHint().width()),
            rows_->minimumSize().height()};
}

void VideoTransport::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitRows();
}

QToolButton* VideoTransport::frameButton(int frames) {
    auto* button = new QToolButton(this);
    const bool back = frames < 0;
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(back ? "backward.frame.fill" : "forward.frame.fill", this));
    button->setToolTip(back ? "Previous frame (\u2190)" : "Next frame (\u2192)");
    button->setAccessibleName(back ? "Previous frame" : "Next frame");
    connect(button, &QToolButton::clicked, this, [this, frames] { emit stepRequested(frames); });
    return button;
}

// A click on the groove or a key jumps there at once and lands on the exact frame; a drag
// of the handle is followed by sliderMoved() and ended by sliderReleased().
void VideoTransport::sliderAction(int action) {
    if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction)
        return;
    emit scrubbed(double(slider_->sliderPosition()) / sliderScale);
    emit scrubEnded();
}

void VideoTransport::setState(const State& state) {
    if (state == state_)
        return;
    state_ = state;
    refresh();
}

void VideoTransport::refresh() {
    for (QWidget* control : std::initializer_list<QWidget*>{previous_, play_, next_, slider_})
        control->setEnabled(state_.ready);
    showPlaying();
    showPosition();
    layout_->setCurrent(state_.mode == Mode::divider ? 0 : 1);
    sound_->setCurrentIndex(state_.soundFromCopy ? 1 : 0);
}

void VideoTransport::showPlaying() {
    const bool playing = state_.playing;
    play_->setIcon(symbolIcon(playing ? "pause.fill" : "play.fill", this));
    play_->setToolTip(playing ? "Pause on this frame (Space)" : "Play both (Space)");
    play_->setAccessibleName(playing ? "Pause" : "Play");
}

void VideoTransport::showPosition() {
    const double range = std::max(state_.timeline.duration(), shortestRange);
    slider_->setRange(0, sliderSteps(range));
    slider_->setPageStep(std::max(1, sliderSteps(range / 10)));
    if (!slider_->isSliderDown())
        slider_->setValue(sliderSteps(state_.time));
    slider_->setAccessibleDescription(QString::fromStdString(state_.timeline.spoken(state_.time)));
    time_->setText(timeText(state_));
}

}  // namespace veltrin
