/*
 * Shows two videos in one area, split by a divider or side by side, and keeps layout, zoom,
 * transport and facts table in step with the pair of players. Input from the surface, zoom button,
 * transport and keyboard changes the mode, fraction, loupe or pair; relayout then recomputes the
 * geometry and showPair hands the pair's state to the widgets. New pictures take the shorter path
 * through showFrames. The files' facts come back from background work, and until both are applied
 * the layout assumes 16:9 and the view counts as loading. The overlay is a plain widget that the
 * view paints from its event filter.
 */
#include "Veltrin/preview/VideoComparisonView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/preview/ComparisonChrome.h"
#include "Veltrin/preview/DividerAccessible.h"
#include "Veltrin/preview/VideoComparisonAccessible.h"
#include "Veltrin/preview/VideoFactsTable.h"
#include "Veltrin/preview/VideoPlayersView.h"
#include "Veltrin/preview/VideoTransport.h"
#include "Veltrin/video/VideoPair.h"
#include "VeltrinCore/preview/DividerShare.h"
#include "VeltrinCore/preview/VideoFactsComparison.h"
#include "VeltrinCore/preview/VideoPairClock.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinMedia/video/VideoFactsReader.h"

namespace veltrin {

namespace {

using namespace ComparisonChrome;

// How near the divider a press must land to grab it while zoomed.
constexpr double dividerReach = 14;
constexpr int spinnerSpokes = 12;
// Twelve spokes at 80 ms each make one full turn in 960 ms.
constexpr int spinnerInterval = 80;  // milliseconds per spoke

// A NaN or infinite length becomes 0, which showPair treats as having nothing to play. It also
// keeps NaN out of std::min, whose answer would then depend on the order of its arguments.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

QFont headlineFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.15);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

VideoPlayersArea::VideoPlayersArea(VideoComparisonView* view, QWidget* parent)
    : QWidget(parent), view_(view) {}

void VideoPlayersArea::keyPressEvent(QKeyEvent* event) {
    // Arrow keys on the number pad carry KeypadModifier, so that one is masked out. With any other
    // modifier, such as Shift, the divider is not tried, and the base class ignores the key so
    // that it can travel on to the parent.
    if (event->modifiers() & ~Qt::KeypadModifier || !DividerAccessible::press(this, event->key()))
        QWidget::keyPressEvent(event);
}

// The overlay over the players draws the ring.
void VideoPlayersArea::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void VideoPlayersArea::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

VideoComparisonView::VideoComparisonView(const std::filesystem::path& original,
                                         const std::filesystem::path& copy, QWidget* parent)
    : VideoComparisonView(original, copy, std::make_unique<VideoPair>(original, copy), parent) {}

// Members are initialised in the order the header declares them, and that order matters twice: a
// parent such as area_ must exist before its children, and siblings stack in order of creation,
// which puts the overlay over the players and the surface over the overlay.
VideoComparisonView::VideoComparisonView(const std::filesystem::path& original,
                                         const std::filesystem::path& copy,
                                         std::unique_ptr<VideoPair> pair, QWidget* parent)
    : QWidget(parent),
      originalPath_(original),
      copyPath_(copy),
      pair_(std::move(pair)),
      frame_(new QWidget(this)),
      area_(new VideoPlayersArea(this, frame_)),
      players_(new VideoPlayersView(area_)),
      overlay_(new QWidget(area_)),
      surface_(new ComparisonSurface(area_)),
      zoomButton_(new QPushButton(area_)),
      unavailable_(new QWidget(area_)),
      unavailableText_(new QLabel(unavailable_)),
      transport_(new VideoTransport(this)),
      rows_(new QVBoxLayout(this)) {
    VideoComparisonAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    frame_->setObjectName("playersFrame");
    area_->setObjectName("playersArea");
    frame_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The area inside the frame is placed by hand and not by a layout, so the frame's resize
    // events have to trigger relayout.
    frame_->installEventFilter(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    rows_->addWidget(frame_, 1);
    rows_->addWidget(transport_);
    buildArea();
    connectTransport();
    connect(pair_.get(), &VideoPair::changed, this, &VideoComparisonView::showPair);
    // Pictures have a signal of their own, so a new frame does not refresh the transport, the
    // visibility of the layers and the divider's announcement as showPair does.
    connect(pair_.get(), &VideoPair::picturesChanged, this, &VideoComparisonView::showFrames);
    spinner_.setInterval(spinnerInterval);
    connect(&spinner_, &QTimer::timeout, this, [this] {
        spinnerTurn_ = (spinnerTurn_ + 1) % spinnerSpokes;
        overlay_->update();
    });
    // A pair handed in by the caller may already hold a state or an error, so the widgets are
    // filled once without waiting for its first signal. This also starts the spinner.
    showPair();
}

// The players stop before any of the view's widgets go, so no frame or state change arrives
// at a half-destroyed view.
VideoComparisonView::~VideoComparisonView() {
    // Disconnecting comes first, so that nothing emitted while the players stop can reach showPair
    // or showFrames. The reset is explicit because members are destroyed in reverse order, which
    // would otherwise take spinner_, facts_ and others before the pair.
    pair_->disconnect(this);
    pair_->stop();
    pair_.reset();
}

void VideoComparisonView::buildArea() {
    // The overlay only draws; mouse events must pass through it.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->installEventFilter(this);
    styleZoomButton(zoomButton_);
    // The lambda drops the button's checked flag and passes no point, so zooming from the button
    // keeps the centre of the original's picture in place.
    connect(zoomButton_, &QPushButton::clicked, this, [this] { toggleZoom(); });

    auto* stack = new QVBoxLayout(unavailable_);
    stack->setAlignment(Qt::AlignCenter);
    stack->setSpacing(8);
    auto* symbol = new QLabel(unavailable_);
    symbol->setPixmap(
        Symbols::pixmap("film.rounded", palette().color(QPalette::PlaceholderText), 40));
    symbol->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel("Video unavailable", unavailable_);
    title->setFont(headlineFont(font()));
    title->setAlignment(Qt::AlignCenter);
    unavailableText_->setWordWrap(true);
    unavailableText_->setAlignment(Qt::AlignCenter);
    auto faded = unavailableText_->palette();
    faded.setColor(QPalette::WindowText, TextColours::secondary(faded));
    unavailableText_->setPalette(faded);
    unavailableText_->setMaximumWidth(420);
    stack->addWidget(symbol);
    stack->addWidget(title);
    stack->addWidget(unavailableText_, 0, Qt::AlignHCenter);
    unavailable_->hide();
    updateZoomButton();
}

// Most requests go straight to the pair, and what the transport displays is set in showPair. The
// mode goes to setMode instead, because the layout and the zoom belong to the view.
void VideoComparisonView::connectTransport() {
    connect(transport_, &VideoTransport::stepRequested, this,
            [this](int frames) { pair_->step(frames); });
    connect(transport_, &VideoTransport::playPauseRequested, this,
            &VideoComparisonView::playOrPause);
    connect(transport_, &VideoTransport::scrubbed, this,
            [this](double seconds) { pair_->scrub(seconds); });
    connect(transport_, &VideoTransport::scrubEnded, this, [this] { pair_->endScrub(); });
    connect(transport_, &VideoTransport::modeChosen, this, &VideoComparisonView::setMode);
    connect(transport_, &VideoTransport::soundChosen, this,
            [this](bool fromCopy) { pair_->setSoundFromCopy(fromCopy); });
}

void VideoComparisonView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again after each hide; the flag limits the reading to the first one.
    if (!readStarted_)
        readFacts();
}

// Both files are read at once, each on the disk's lane; a result that arrives after the view
// has gone is dropped.
void VideoComparisonView::readFacts() {
    readStarted_ = true;
    for (bool original : {true, false}) {
        // The reading runs off the main thread, so its lambda holds a copy of the path and does
        // not touch the view. Only the second lambda, which takes the result, uses the view.
        BackgroundWork::disk().run(
            this,
            [path = original ? originalPath_ : copyPath_] { return VideoFactsReader::read(path); },
            [this, original](std::optional<VideoFacts> facts) { factsRead(original, facts); });
    }
}

// The outer optional says whether an answer has come, the inner one whether the reading succeeded.
// The original is checked first, so a copy that fails early is not reported until the original has
// answered, and if both fail the original's sentence is the one shown.
void VideoComparisonView::factsRead(bool original, std::optional<VideoFacts> facts) {
    (original ? originalRead_ : copyRead_) = facts;
    if (!originalRead_)
        return;
    if (!*originalRead_)
        return failUnlessFailed(VideoPair::originalFailedSentence);
    if (!copyRead_)
        return;
    if (!*copyRead_)
        return failUnlessFailed(VideoPair::copyFailedSentence);
    applyFacts(**originalRead_, **copyRead_);
}

// The file that could not be read is the one the players fail on, whichever answers first: its
// sentence is the same either way, and an error the pair reported already stays.
void VideoComparisonView::failUnlessFailed(const char* sentence) {
    if (!pair_->error())
        pair_->fail(sentence);
    // The pair may have failed earlier, in which case the call above is skipped, so the spinner is
    // stopped here directly.
    spinner_.stop();
    overlay_->update();
    emit factsSettled();
}

void VideoComparisonView::applyFacts(const VideoFacts& original, const VideoFacts& copy) {
    // Facts are applied once; a second pass would add a second table to the rows.
    if (facts_)
        return;
    // Set before the calls below, because videoSize, the tags and isLoading read it during
    // relayout and showPair.
    facts_ = Facts{original, copy};
    pair_->setClock(VideoPairClock(original.startSeconds, copy.startSeconds));
    // The shorter file sets the length: 10.0 s and 9.8 s give 9.8 s. If either length is unknown
    // the result is 0.
    const double duration = std::min(finiteOrZero(copy.seconds), finiteOrZero(original.seconds));
    pair_->setTimeline(VideoTimeline(duration, copy.fps));
    pair_->step(0);
    // This platform's players always show HDR tone-mapped to SDR.
    factsTable_ = new VideoFactsTable(VideoFactsComparison(original, copy, false), this);
    rows_->addWidget(factsTable_);
    factsTable_->show();
    // The real display size now replaces the assumed 16:9, so the area has to be fitted again
    // before the state is shown.
    relayout();
    showPair();
    emit factsSettled();
}

// The original's display size stands for both videos in the layout and the loupe; the copy's own
// size is not consulted.
Size VideoComparisonView::videoSize() const {
    return facts_ ? facts_->first.displaySize() : Size{16, 9};
}

// Side by side the area takes all that is offered, in whole points. Under the divider it is fitted
// to the video's shape instead.
Size VideoComparisonView::areaIn(Size offered) const {
    if (mode_ == Mode::sideBySide)
        return {std::floor(offered.width), std::floor(offered.height)};
    return VideoComparisonLayout::fitted(videoSize(), offered);
}

// Measured from the frame and not from area_, so the answer is already right while relayout has
// yet to move area_.
Size VideoComparisonView::area() const {
    return areaIn({double(frame_->width()), double(frame_->height())});
}

// Built afresh from the current mode, size, fraction and loupe at each call, so call it again
// after changing any of them; an earlier result does not follow.
VideoComparisonLayout VideoComparisonView::comparisonLayout() const {
    return VideoComparisonLayout(mode_, area(), videoSize(), fraction_, loupe_);
}

// The area is centred in the frame and everything in it follows its size.
void VideoComparisonView::relayout() {
    const Size size = area();
    // The halves are cut to whole points: an area 800 wide in a frame 801 wide starts at int(0.5)
    // = 0.
    const QRect box(int((frame_->width() - size.width) / 2),
                    int((frame_->height() - size.height) / 2), int(size.width), int(size.height));
    area_->setGeometry(box);
    const QRect inside(QPoint(0, 0), box.size());
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(inside), cornerRadius, cornerRadius);
    // The mask clips the area together with its child widgets, which gives the pictures their
    // rounded corners.
    area_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    for (QWidget* layer :
         {static_cast<QWidget*>(players_), overlay_, static_cast<QWidget*>(surface_), unavailable_})
        layer->setGeometry(inside);
    // This may replace loupe_, so it must run before comparisonLayout reads it; otherwise the
    // pictures would be placed with a loupe made for the old viewport.
    followZoomFrame();
    const VideoComparisonLayout layout = comparisonLayout();
    players_->setPlacement(layout);
    askPictureSizes(layout);
    surface_->setHandler(handler());
    updateZoomButton();
    overlay_->update();
}

// The players scale their frames down to the pictures' device pixels on their own threads, so
// that the main thread draws each frame as it comes; at 100 % they keep the video's pixels.
void VideoComparisonView::askPictureSizes(const VideoComparisonLayout& layout) {
    // Layout sizes are in points: at a ratio of 1.5 a picture 640 points wide is asked for at 960
    // pixels.
    const double ratio = players_->devicePixelRatioF();
    auto pixels = [ratio](const Rect& picture) {
        return QSize(int(std::lround(picture.width() * ratio)),
                     int(std::lround(picture.height() * ratio)));
    };
    pair_->setPictureSizes(pixels(layout.original().picture), pixels(layout.copy().picture));
}

// A new viewport or video size keeps a 100 % view on the same relative centre.
void VideoComparisonView::followZoomFrame() {
    const ZoomFrame current{VideoComparisonLayout::viewport(mode_, area()), videoSize()};
    // The first call has nothing to compare with and only records the sizes.
    const bool changed = zoomFrame_ && *zoomFrame_ != current;
    zoomFrame_ = current;
    if (!changed || !loupe_)
        return;
    // A loupe that toggleZoom has just made for these sizes is left as it is.
    if (loupe_->viewport() != current.viewport || loupe_->imageSize() != current.pixels)
        loupe_ = loupe_->resized(current.pixels, current.viewport);
}

// Zooming and panning both end here. A request that leaves the loupe equal returns early, without
// layout or repaint.
void VideoComparisonView::changeLoupe(std::optional<Loupe> loupe) {
    if (loupe == loupe_)
        return;
    // Compared before loupe_ is overwritten. The hint depends only on whether there is a zoom, so
    // panning does not emit hintChanged.
    const bool zoomChanged = loupe.has_value() != loupe_.has_value();
    loupe_ = std::move(loupe);
    relayout();
    showPair();
    if (zoomChanged)
        emit hintChanged();
}

void VideoComparisonView::setMode(Mode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    // A loupe is tied to the viewport of its mode, so changing the mode drops the zoom, and does
    // so before relayout could convert it. fraction_ is kept, so the divider returns to its old
    // place.
    loupe_.reset();
    relayout();
    showPair();
    emit hintChanged();
}

void VideoComparisonView::setFraction(double fraction) {
    // Once a drag has passed the edge, each further move clamps to the same 0 or 1 and ends at the
    // comparison below.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    // The area's size does not depend on the fraction, so new placements are enough and the full
    // relayout is left out.
    players_->setPlacement(comparisonLayout());
    surface_->setHandler(handler());
    overlay_->update();
    showPair();
}

void VideoComparisonView::toggleZoom(std::optional<QPointF> at) {
    if (loupe_)
        return changeLoupe(std::nullopt);
    const Size size = area();
    // Side by side the viewport is one pane. With an area 1000 wide and a viewport of 490, a click
    // at 700 in the copy becomes 700 - (1000 - 490) = 190 in the original's pane.
    const Size viewport = VideoComparisonLayout::viewport(mode_, size);
    // Read while loupe_ is empty, so this is the fitted picture, the one the user clicked on.
    const Rect picture = comparisonLayout().original().picture;
    const QPointF p = at.value_or(
        QPointF(picture.minX() + picture.width() / 2, picture.minY() + picture.height() / 2));
    // In the copy's half a point stands for the same spot of the original's half.
    const double x = mode_ == Mode::sideBySide && p.x() >= viewport.width
                         ? p.x() - (size.width - viewport.width)
                         : p.x();
    // Video pixels per point in the fitted picture: 1920 pixels shown 960 points wide give 2. A
    // picture without width falls back to 1 and avoids the division by zero.
    const double scale = picture.width() > 0 ? videoSize().width / picture.width() : 1;
    // The origin is the video pixel under the point, less the point itself. With scale 2, a
    // picture starting at 0 and x = 300, the pixel is 600 and the origin 300, so pixel 600 stays
    // at point 300.
    const Point origin{scale * (x - picture.minX()) - x, scale * (p.y() - picture.minY()) - p.y()};
    changeLoupe(Loupe(videoSize(), viewport, origin));
}

void VideoComparisonView::step(int frames) {
    pair_->step(frames);
}

bool VideoComparisonView::isPlaying() const {
    return pair_->isPlaying();
}

std::optional<QString> VideoComparisonView::failure() const {
    return pair_->error();
}

void VideoComparisonView::playOrPause() {
    if (pair_->isPlaying())
        pair_->pause();
    else
        pair_->play();
}

// An original that is not HDR gets the bare tag, the same as before the facts are known. The
// copy's tag names its range either way once they are.
QString VideoComparisonView::originalTag() const {
    return facts_ && facts_->first.hdr ? "Original \u00B7 HDR" : "Original";
}

QString VideoComparisonView::copyTag() const {
    const QString title = PreviewChoices::videoTitle;
    if (!facts_)
        return title;
    return title + (facts_->second.hdr ? " \u00B7 HDR" : " \u00B7 SDR");
}

// Under the divider a tag gives way once its picture is squeezed against the edge.
bool VideoComparisonView::showsOriginalTag() const {
    return mode_ == Mode::sideBySide || fraction_ > originalTagLimit;
}

bool VideoComparisonView::showsCopyTag() const {
    return mode_ == Mode::sideBySide || fraction_ < copyTagLimit;
}

// Facts without both pictures still count as loading, and so does the reverse. A failure ends the
// loading, whatever else has not arrived.
bool VideoComparisonView::isLoading() const {
    return !isUnavailable() && (!facts_ || !showsFrames());
}

bool VideoComparisonView::showsFrames() const {
    return !pair_->originalPicture().image.isNull() && !pair_->copyPicture().image.isNull();
}

bool VideoComparisonView::isUnavailable() const {
    return pair_->error().has_value();
}

QString VideoComparisonView::hint() const {
    return QString::fromStdString(VideoComparisonLayout::caption(mode_, loupe_.has_value()));
}

QString VideoComparisonView::spokenState() const {
    QString state = mode_ == Mode::sideBySide
                        ? QString("side by side, ")
                        : QString::number(DividerShare::percent(fraction_)) + " percent original, ";
    state += QString::fromStdString(pair_->timeline().spoken(pair_->time()));
    state += pair_->isPlaying() ? ", playing" : ", paused";
    if (loupe_)
        state += ", 100 percent zoom";
    return state;
}

// The pair's state, shown wherever it appears: the transport, the unavailable state, the
// loading indicator and what is read out.
void VideoComparisonView::showPair() {
    const bool failed = isUnavailable();
    // The screen stays awake while the videos play, and may sleep again once they stop.
    screenAwake_.hold(pair_->isPlaying() && !failed);
    const auto& timeline = pair_->timeline();
    // The second value is true only when the pair is ready and the timeline has a length, so a
    // duration of 0 from applyFacts leaves it false.
    transport_->setState({pair_->isPlaying(), pair_->isReady() && timeline.duration() > 0,
                          pair_->time(), timeline, mode_, pair_->soundFromCopy()});
    if (failed)
        unavailableText_->setText(*pair_->error());
    unavailable_->setVisible(failed);
    // Tab reaches the area only while there is a divider to move; side by side or after a failure
    // it is passed over.
    area_->setFocusPolicy(mode_ == Mode::divider && !failed ? Qt::TabFocus : Qt::NoFocus);
    // All these layers are hidden on failure, the zoom button included, which leaves only the
    // unavailable message in the area.
    for (QWidget* layer : {static_cast<QWidget*>(players_), overlay_,
                           static_cast<QWidget*>(surface_), static_cast<QWidget*>(zoomButton_)})
        layer->setVisible(!failed);
    showLoading();
    DividerAccessible::announce(area_);
}

void VideoComparisonView::showFrames() {
    players_->setFrames(pair_->originalPicture().image, pair_->copyPicture().image);
    // Only the first frames end the loading: later ones leave the overlay as it is.
    if (isLoading() != spinner_.isActive())
        showLoading();
}

void VideoComparisonView::showLoading() {
    // Starting a QTimer that is already running begins its interval again, so repeated calls from
    // showPair could keep it from ever firing. Hence the check.
    if (isLoading() && !spinner_.isActive())
        spinner_.start();
    else if (!isLoading())
        spinner_.stop();
    overlay_->update();
}

void VideoComparisonView::updateZoomButton() {
    const bool zoomed = loupe_.has_value();
    zoomButton_->setText(zoomed ? "Fit" : "100 %");
    zoomButton_->setToolTip(zoomed ? "Fit the whole picture" : PlatformWording::zoomVideoHelp);
    zoomButton_->setAccessibleName(zoomed ? "Fit" : "Zoom to 100 percent");
    // The text must be set first, because "Fit" and "100 %" differ in width and the position is
    // counted from the right: in an area 800 wide, a button of 60 goes to x = 730.
    zoomButton_->adjustSize();
    const QSize button = zoomButton_->size();
    zoomButton_->move(area_->width() - 10 - button.width(), area_->height() - 10 - button.height());
    // Raised above the layers that fill the area, so that the button gets its own clicks.
    zoomButton_->raise();
}

// The callbacks capture the view and read its state when they are called. The results of scroll
// and key tell the surface whether the input was used.
ComparisonSurface::Handler VideoComparisonView::handler() {
    ComparisonSurface::Handler handler;
    handler.press = [this](QPointF point, int clicks) { press(point, clicks); };
    handler.move = [this](QPointF point) { move(point); };
    handler.release = [this] { drag_ = std::monostate(); };
    handler.scroll = [this](QSizeF delta) { return scroll(delta); };
    handler.key = [this](ComparisonSurface::Key pressed) { return key(pressed); };
    handler.cursor = [this](QPointF point) { return cursorAt(point); };
    return handler;
}

// Under the divider without zoom a press anywhere takes the divider; zoomed, only one near it.
bool VideoComparisonView::grabs(QPointF point) const {
    // In an area 800 wide with the fraction at 0.5 the divider stands at 400, and while zoomed a
    // press from 386 to 414 takes it.
    return mode_ == Mode::divider &&
           (!loupe_ || std::abs(point.x() - area().width * fraction_) <= dividerReach);
}

// Turns a point into a fraction of the width: 200 of 800 is 0.25. Points outside are clamped, and
// an area without width gives the middle.
double VideoComparisonView::position(QPointF point) const {
    const double width = area().width;
    return width > 0 ? std::clamp(point.x() / width, 0.0, 1.0) : 0.5;
}

void VideoComparisonView::press(QPointF point, int clickCount) {
    if (clickCount == 2) {
        // The first click of the pair has already begun a drag, which must end here or later moves
        // would go on panning or dragging the divider.
        drag_ = std::monostate();
        return toggleZoom(point);
    }
    if (!grabs(point)) {
        drag_ = PanDrag{point};
        return;
    }
    drag_ = DividerDrag{};
    // The divider jumps to the press at once, without waiting for a move.
    setFraction(position(point));
}

void VideoComparisonView::move(QPointF point) {
    if (std::holds_alternative<DividerDrag>(drag_))
        return setFraction(position(point));
    auto* pan = std::get_if<PanDrag>(&drag_);
    if (!pan)
        return;
    const QPointF delta = point - pan->last;
    // Kept up to date on each move, so that every pan covers only the distance since the last one.
    pan->last = point;
    if (loupe_)
        changeLoupe(loupe_->panned({delta.x(), delta.y()}));
}

bool VideoComparisonView::scroll(QSizeF delta) {
    if (!loupe_)
        return false;
    changeLoupe(loupe_->panned({delta.width(), delta.height()}));
    return true;
}

// Keys act whatever the controls' state: the pair itself ignores play and steps until ready.
bool VideoComparisonView::key(ComparisonSurface::Key pressed) {
    using Key = ComparisonSurface::Key;
    switch (pressed) {
        case Key::escape:
            // Escape is used only to leave the zoom; otherwise false leaves it for others to
            // handle.
            if (!loupe_)
                return false;
            changeLoupe(std::nullopt);
            return true;
        case Key::left:
        case Key::right:
            pair_->step(pressed == Key::left ? -1 : 1);
            return true;
        case Key::space:
            playOrPause();
            return true;
        case Key::up:
        case Key::down:
            return false;
    }
    return false;
}

// The test for the divider comes first, so near it the resize cursor wins over the hand. Under the
// divider without zoom it holds everywhere, so the arrow appears only side by side.
Qt::CursorShape VideoComparisonView::cursorAt(QPointF point) const {
    if (grabs(point))
        return Qt::SizeHorCursor;
    if (!loupe_)
        return Qt::ArrowCursor;
    return std::holds_alternative<PanDrag>(drag_) ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
}

bool VideoComparisonView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && event->type() == QEvent::Resize)
        relayout();
    if (watched == overlay_ && event->type() == QEvent::Paint) {
        paintOverlay();
        // Reporting the event as handled keeps the overlay's own paint handler from running. The
        // frame's resize above, in contrast, is passed on after the relayout.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VideoComparisonView::paintOverlay() {
    QPainter painter(overlay_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(overlay_->rect());
    paintTags(painter);
    // Without pictures there is nothing to divide: the loading sentence takes the middle.
    if (isLoading())
        paintLoading(painter);
    else if (mode_ == Mode::divider)
        paintDivider(painter, box);
    paintEdge(painter, box);
}

void VideoComparisonView::paintDivider(QPainter& painter, const QRectF& box) const {
    // The overlay covers the whole area, so this is the same place that grabs tests and position
    // reports.
    const double x = box.width() * fraction_;
    paintHandle(painter, box, x);
    if (area_->hasFocus())
        paintFocus(painter, box, x, palette());
}

void VideoComparisonView::paintTags(QPainter& painter) const {
    const QRectF box(overlay_->rect());
    // The caption font is set before tagRect measures with painter.font(), so each tag is sized
    // for the font it is drawn in.
    painter.setFont(captionFont(font()));
    if (showsOriginalTag()) {
        auto tag = tagRect(painter.font(), originalTag());
        tag.moveTopLeft(box.topLeft() + QPointF(tagPadding, tagPadding));
        paintTag(painter, tag, originalTag());
    }
    if (showsCopyTag()) {
        auto tag = tagRect(painter.font(), copyTag());
        tag.moveTopRight(box.topRight() + QPointF(-tagPadding, tagPadding));
        paintTag(painter, tag, copyTag());
    }
}

// Twelve spokes whose brightness runs round, over "Loading video…", in white.
void VideoComparisonView::paintLoading(QPainter& painter) const {
    const QPointF centre = QRectF(overlay_->rect()).center() - QPointF(0, 10);
    for (int spoke = 0; spoke < spinnerSpokes; ++spoke) {
        // Adding the spoke count keeps the remainder from going negative: turn 2 and spoke 5 give
        // (2 - 5 + 12) % 12 = 9.
        const int age = (spinnerTurn_ - spoke + spinnerSpokes) % spinnerSpokes;
        QColor colour(Qt::white);
        // The spoke at the current turn has age 0 and is opaque; age 9 gives 1 - 0.75 * 9 / 12 =
        // 0.4375, and the oldest, 11, still keeps 0.3125.
        colour.setAlphaF(1.0 - 0.75 * age / spinnerSpokes);
        painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap));
        const double angle = spoke * 2 * std::numbers::pi / spinnerSpokes;
        // y grows downwards, so the negated cosine points spoke 0 straight up and later spokes
        // follow clockwise.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * 5, centre + direction * 9);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QRectF(0, centre.y() + 14, overlay_->width(), 20), Qt::AlignHCenter,
                     "Loading video\u2026");
}

}  // namespace veltrin
