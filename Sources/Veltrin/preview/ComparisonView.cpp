/*
 * Shows a pair of pictures split at a divider and turns pointer, wheel, key and button input into
 * new comparison states. Input handlers build a PreviewComparison and hand it to change(), which
 * stores it through setComparison() and then emits comparisonChanged(). Storing a state also leads
 * to refreshDecode(), whose background result returns through storeCrops() and asks for a repaint.
 * Layout, input and painting all rest on the frame from fitted(), so relayout() has to run
 * whenever the widget's size or the pair changes.
 */
#include "Veltrin/preview/ComparisonView.h"

#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

#include "Veltrin/base/TextColours.h"
#include "Veltrin/preview/ComparisonAccessible.h"
#include "Veltrin/preview/ComparisonChrome.h"
#include "Veltrin/preview/DividerAccessible.h"
#include "VeltrinCore/preview/DividerShare.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

namespace {

using namespace ComparisonChrome;

constexpr double keyStep = 0.25;  // of the viewport, per arrow key while zoomed
// The note on a missing original's side keeps this far from its edges, and is not drawn in
// less room than this across, where no word would fit.
constexpr double missingNotePadding = 16;
constexpr double missingNoteWidth = 60;

}  // namespace

ComparisonView::ComparisonView(QWidget* parent)
    : QWidget(parent), surface_(new ComparisonSurface(this)), zoomButton_(new QPushButton(this)) {
    ComparisonAccessible::install();
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName("Comparison divider");
    styleZoomButton(zoomButton_);
    connect(zoomButton_, &QPushButton::clicked, this, &ComparisonView::toggleZoom);
    zoomButton_->raise();
    updateZoomButton();
    relayout();
}

ComparisonView::~ComparisonView() {
    // The flag is shared with a decode that may still be running. That job holds copies of what it
    // needs and not the view, so it can outlive the view and learn here that its result is
    // unwanted.
    if (cancellation_)
        cancellation_->store(true);
}

void ComparisonView::setPair(ComparisonPair pair) {
    pair_ = std::move(pair);
    // Layout comes first: followFrame() may replace the loupe to suit the new pixel size, and the
    // decode target is derived from that loupe. The explicit refresh is still needed, since a pair
    // of equal size leaves the loupe alone but has another id.
    relayout();
    refreshDecode();
    update();
}

void ComparisonView::setTitles(QString original, QString compressed) {
    originalTitle_ = std::move(original);
    compressedTitle_ = std::move(compressed);
    update();
}

void ComparisonView::setOriginalNote(QString note) {
    if (note == originalNote_)
        return;
    originalNote_ = std::move(note);
    setAccessibleDescription(originalNote_);
    update();
}

void ComparisonView::setComparison(const PreviewComparison& comparison) {
    // An owner that writes the same state back in answer to comparisonChanged() stops here, so the
    // two cannot chase each other.
    if (comparison == comparison_)
        return;
    comparison_ = comparison;
    if (!comparison_.loupe())
        crops_.reset();
    updateZoomButton();
    refreshDecode();
    update();
    DividerAccessible::announce(this);
}

void ComparisonView::change(const PreviewComparison& comparison) {
    if (comparison == comparison_)
        return;
    setComparison(comparison);
    // Emitted after the state is stored, so a slot that reads comparison() gets the new one. An
    // owner's own setComparison() call emits nothing.
    emit comparisonChanged();
}

void ComparisonView::divideAt(double fraction) {
    // Only the fraction is new; the PDF flag, the pages and the loupe carry over, so a zoomed view
    // stays zoomed.
    change({fraction, comparison_.isPDF(), comparison_.pages(), comparison_.loupe()});
}

Size ComparisonView::fitted() const {
    if (!pair_)
        return {};
    const auto pixels = pair_->pixelSize();
    const double w = width();
    const double h = height();
    // Written as negated comparisons so that a NaN size is turned away along with zero and
    // negative ones, before the divisions below.
    if (!(pixels.width > 0) || !(pixels.height > 0) || !(w > 0) || !(h > 0))
        return {};
    // The tighter side decides: 4000 × 3000 pixels in a 1000 × 600 widget give scales of 0.25 and
    // 0.2, so the frame is 800 × 600 and frame() centres it at x = 100. Small pictures are
    // enlarged by the same rule.
    const double scale = std::min(w / pixels.width, h / pixels.height);
    return {std::floor(pixels.width * scale), std::floor(pixels.height * scale)};
}

QRectF ComparisonView::frame() const {
    const auto size = fitted();
    return QRectF((width() - size.width) / 2, (height() - size.height) / 2, size.width,
                  size.height);
}

void ComparisonView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ComparisonView::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is let through because some platforms set it on the arrow keys. With any
    // other modifier, or for a key the divider does not use, the base class gets the event and can
    // leave it to the parent.
    if (event->modifiers() & ~Qt::KeypadModifier || !DividerAccessible::press(this, event->key()))
        QWidget::keyPressEvent(event);
}

void ComparisonView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ComparisonView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ComparisonView::relayout() {
    const auto box = frame().toRect();
    surface_->setGeometry(box);
    // The handlers capture the fitted size by value, so they are replaced at each layout; old ones
    // would measure pointer positions against the former width.
    surface_->setHandler(handler(fitted()));
    placeZoomButton();
    followFrame();
}

// A new sheet size or a pair of another pixel size keeps the same spot in the centre.
void ComparisonView::followFrame() {
    // The first call only records the sizes, as there is nothing to compare with. They are stored
    // before change() runs, so a layout set off by its signal does not see the same difference
    // again.
    const std::pair<Size, Size> current{pair_ ? pair_->pixelSize() : Size{}, fitted()};
    const bool changed = lastFrame_ && *lastFrame_ != current;
    lastFrame_ = current;
    const auto& loupe = comparison_.loupe();
    if (!changed || !loupe)
        return;
    // A loupe that already matches both sizes, such as one the owner has just set, is left where
    // it is.
    if (loupe->imageSize() != current.first || loupe->viewport() != current.second)
        change(comparison_.zoomed(loupe->resized(current.first, current.second)));
}

ComparisonSurface::Handler ComparisonView::handler(Size size) {
    ComparisonSurface::Handler handler;
    handler.press = [this, size](QPointF point, int clicks) { press(point, clicks, size); };
    handler.move = [this, size](QPointF point) { move(point, size); };
    handler.release = [this] { drag_ = std::monostate(); };
    // Returns whether the scroll was used: in the fitted view there is nothing to pan.
    handler.scroll = [this](QSizeF delta) {
        const auto& loupe = comparison_.loupe();
        if (!loupe)
            return false;
        change(comparison_.zoomed(loupe->panned({delta.width(), delta.height()})));
        return true;
    };
    handler.key = [this](ComparisonSurface::Key pressed) { return key(pressed); };
    handler.cursor = [this, size](QPointF point) { return cursorAt(point, size); };
    return handler;
}

void ComparisonView::press(QPointF point, int clickCount, Size size) {
    // The first click of the pair has already been through here as a single press. Clearing the
    // drag makes movement before the release do nothing.
    if (clickCount == 2) {
        drag_ = std::monostate();
        if (comparison_.loupe())
            unzoom();
        else
            zoom(point, size);
        return;
    }
    // Away from the divider a press starts a pan even in the fitted view; move() then follows the
    // pointer without changing the comparison.
    if (!comparison_.grabsDivider(point.x(), size.width)) {
        drag_ = PanDrag{point};
        return;
    }
    drag_ = DividerDrag{};
    // The press itself brings the divider to the pointer, without waiting for a move.
    change(comparison_.moved(point.x(), size.width));
}

void ComparisonView::move(QPointF point, Size size) {
    if (std::holds_alternative<DividerDrag>(drag_)) {
        change(comparison_.moved(point.x(), size.width));
    } else if (auto* pan = std::get_if<PanDrag>(&drag_)) {
        // Each delta counts from the previous event, not from the press: going from x = 100 to 110
        // and then 115 pans by 10 and then by 5.
        const QPointF delta = point - pan->last;
        pan->last = point;
        if (const auto& loupe = comparison_.loupe())
            change(comparison_.zoomed(loupe->panned({delta.x(), delta.y()})));
    }
}

// Returns whether the key was used. Zoomed, all keys but space go to zoomedKey(); fitted, only
// left and right count, and only with at least two pages to turn.
bool ComparisonView::key(ComparisonSurface::Key pressed) {
    using Key = ComparisonSurface::Key;
    if (pressed == Key::space)
        return false;
    if (comparison_.loupe())
        return zoomedKey(pressed);
    if ((pressed != Key::left && pressed != Key::right) || comparison_.pages().count() < 2)
        return false;
    change(comparison_.turning(pressed == Key::left ? -1 : 1));
    return true;
}

// Requires a loupe, which key() has checked. Keys other than Escape and the arrows leave the
// origin as it is but still count as used.
bool ComparisonView::zoomedKey(ComparisonSurface::Key pressed) {
    using Key = ComparisonSurface::Key;
    if (pressed == Key::escape) {
        unzoom();
        return true;
    }
    const auto& loupe = *comparison_.loupe();
    // A quarter of the viewport, in whole pixels: 800 × 600 gives 200 across and 150 down. The
    // origin is the picture point at the frame's top left, so the right arrow raises x and the
    // picture slides left.
    const double across = std::round(loupe.viewport().width * keyStep);
    const double down = std::round(loupe.viewport().height * keyStep);
    auto origin = loupe.origin();
    origin.x += pressed == Key::left ? -across : pressed == Key::right ? across : 0;
    origin.y += pressed == Key::up ? -down : pressed == Key::down ? down : 0;
    change(comparison_.zoomed(Loupe(loupe.imageSize(), loupe.viewport(), origin)));
    return true;
}

Qt::CursorShape ComparisonView::cursorAt(QPointF point, Size size) const {
    // In the fitted view the whole surface shows the divider's cursor; zoomed, only the part that
    // grabs the divider does, and the rest offers panning.
    if (!comparison_.loupe() || comparison_.grabsDivider(point.x(), size.width))
        return Qt::SizeHorCursor;
    return std::holds_alternative<PanDrag>(drag_) ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
}

void ComparisonView::zoom(QPointF point, Size size) {
    if (!pair_)
        return;
    change(comparison_.zoomed(Loupe::zooming({point.x(), point.y()}, size, pair_->pixelSize())));
}

void ComparisonView::unzoom() {
    crops_.reset();
    change(comparison_.zoomed(std::nullopt));
}

void ComparisonView::toggleZoom() {
    const auto size = fitted();
    if (comparison_.loupe())
        unzoom();
    else
        zoom(QPointF(size.width * 0.5, size.height * 0.5), size);
}

QString ComparisonView::accessibleValue() const {
    QString value =
        QString::number(DividerShare::percent(comparison_.fraction())) + " percent original";
    if (comparison_.loupe())
        value += ", 100 percent zoom";
    return value;
}

std::optional<Rect> ComparisonView::heldCrops() const {
    // setPair() leaves older crops in place; comparing the ids here is what keeps them from being
    // shown or reused for another pair.
    if (!crops_ || !pair_ || crops_->pairID != pair_->id)
        return std::nullopt;
    return crops_->rect;
}

std::optional<ComparisonView::DecodeTarget> ComparisonView::decodeTarget() const {
    const auto& loupe = comparison_.loupe();
    if (!loupe || !pair_)
        return std::nullopt;
    const auto held = heldCrops();
    // While the held crops still serve the loupe, their own rectangle stays the target, so short
    // pans start no decode.
    if (held && !loupe->needsDecode(held))
        return DecodeTarget{pair_->id, *held};
    return DecodeTarget{pair_->id, loupe->decodeRect()};
}

// One decode runs per target; a new target cancels the one in flight.
void ComparisonView::refreshDecode() {
    const auto target = decodeTarget();
    // The target stays recorded after its decode ends, so repeated calls with the same target
    // start no second one.
    if (target == runningTarget_)
        return;
    if (cancellation_)
        cancellation_->store(true);
    cancellation_.reset();
    runningTarget_ = target;
    if (!target) {
        crops_.reset();
        return;
    }
    // Reached when a pan returns to the held area while another decode was running: that one is
    // now cancelled and the crops at hand suffice.
    if (heldCrops() == target->rect)
        return;
    auto cancellation = newCancellation();
    cancellation_ = cancellation;
    const auto& pair = *pair_;
    // The work gets copies of the sources and sizes and never touches the view; only the second
    // function uses it.
    PreviewRenderer::shared().run<std::optional<PreviewRenderer::Crops>>(
        this,
        [rect = target->rect, size = pair.pixelSize(), original = pair.originalSource,
         compressed = pair.compressedSource, cancellation] {
            return PreviewRenderer::crops(rect, size, original, compressed, cancellation);
        },
        [this, target = *target, cancellation](std::optional<PreviewRenderer::Crops> crops) {
            storeCrops(target, std::move(crops), cancellation);
        });
}

void ComparisonView::storeCrops(DecodeTarget target, std::optional<PreviewRenderer::Crops> crops,
                                const Cancellation& cancellation) {
    // The flag is this decode's own, not the member, which may belong to a newer one. It is
    // checked again because a cancel can come after the work is done but before its result
    // arrives.
    if (!crops || cancellation->load() || !comparison_.loupe())
        return;
    crops_ =
        Crops{target.pairID, target.rect, std::move(crops->original), std::move(crops->compressed)};
    update();
}

void ComparisonView::paintEvent(QPaintEvent*) {
    if (!pair_ || fitted().width < 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = frame();
    QPainterPath outline;
    outline.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.setClipPath(outline);
    const bool current = heldCrops().has_value();
    // The copy fills the whole frame and the original goes over it, clipped at the divider: with
    // the frame at x = 100, 800 wide, and a fraction of 0.25, the original covers 100 to 300.
    paintSide(painter, pair_->compressed, current ? &crops_->compressed : nullptr);
    painter.save();
    painter.setClipRect(
        QRectF(box.left(), box.top(), box.width() * comparison_.fraction(), box.height()),
        Qt::IntersectClip);
    if (pair_->originalSource)
        paintSide(painter, pair_->original, current ? &crops_->original : nullptr);
    else
        paintMissingOriginal(painter);
    // Back to the rounded outline alone, so that the tags and the handle are not cut off at the
    // divider.
    painter.restore();
    paintTags(painter);
    paintHandle(painter);
    painter.setClipping(false);
    paintEdge(painter, box);
}

void ComparisonView::paintSide(QPainter& painter, const QImage& image, const QImage* crop) const {
    const QRectF box = frame();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const auto& loupe = comparison_.loupe();
    if (!loupe) {
        painter.drawImage(box, image);
        return;
    }
    const auto size = loupe->imageSize();
    const auto origin = loupe->origin();
    // Zoomed, the preview is stretched to the full image size as a backdrop until crops arrive and
    // wherever they do not reach. With the frame's left at 100 and an origin x of 500 it starts at
    // −400, and the clip hides the rest.
    painter.drawImage(QRectF(box.left() - origin.x, box.top() - origin.y, size.width, size.height),
                      image);
    if (crop == nullptr)
        return;
    // A crop passed in is always one of the images in crops_, so its rectangle can be read here.
    // Smoothing is off to keep the pixels exact.
    const auto at = loupe->placement(crops_->rect);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(
        QRectF(box.left() + at.x, box.top() + at.y, crops_->rect.width(), crops_->rect.height()),
        *crop);
}

void ComparisonView::paintMissingOriginal(QPainter& painter) const {
    const QRectF box = frame();
    const QRectF shown(box.left(), box.top(), box.width() * comparison_.fraction(), box.height());
    painter.fillRect(shown, palette().color(QPalette::Window));
    const auto text = shown.adjusted(missingNotePadding, missingNotePadding, -missingNotePadding,
                                     -missingNotePadding);
    // At a fraction of 0.1 an 800 wide frame leaves 80 − 32 = 48, so only the plain panel shows;
    // at 0.25 it leaves 168 and the note is drawn.
    if (text.width() < missingNoteWidth)
        return;
    painter.setPen(TextColours::secondary(palette()));
    painter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, originalNote_);
}

void ComparisonView::paintTags(QPainter& painter) const {
    const QRectF box = frame();
    // Set before the tags are measured, since tagRect() works from the painter's font.
    painter.setFont(captionFont(font()));
    if (comparison_.fraction() > originalTagLimit) {
        auto tag = tagRect(painter.font(), originalTitle_);
        tag.moveTopLeft(box.topLeft() + QPointF(tagPadding, tagPadding));
        paintTag(painter, tag, originalTitle_);
    }
    if (comparison_.fraction() < copyTagLimit) {
        auto tag = tagRect(painter.font(), compressedTitle_);
        tag.moveTopRight(box.topRight() + QPointF(-tagPadding, tagPadding));
        paintTag(painter, tag, compressedTitle_);
    }
}

void ComparisonView::paintHandle(QPainter& painter) const {
    const QRectF box = frame();
    const double x = box.left() + box.width() * comparison_.fraction();
    // The qualifier is needed: the member function of the same name hides the one in the
    // namespace.
    ComparisonChrome::paintHandle(painter, box, x);
    if (hasFocus())
        paintFocus(painter, box, x, palette());
}

void ComparisonView::updateZoomButton() {
    const bool zoomed = comparison_.loupe().has_value();
    zoomButton_->setText(zoomed ? "Fit" : "100 %");
    zoomButton_->setToolTip(zoomed ? "Fit the whole image" : PlatformWording::zoomImageHelp);
    zoomButton_->setAccessibleName(zoomed ? "Fit" : "Zoom to 100 percent");
    // The new label can change the button's width, so it is placed again to keep its distance from
    // the right edge.
    placeZoomButton();
}

// Padded 10 points inside the frame's bottom-right corner, over the surface's hole.
void ComparisonView::placeZoomButton() {
    const auto box = frame().toRect();
    zoomButton_->adjustSize();
    const auto button = zoomButton_->size();
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. A frame from 100,
    // 800 wide, has right() 899, so a button 60 wide goes to x = 830.
    zoomButton_->move(box.right() + 1 - 10 - button.width(),
                      box.bottom() + 1 - 10 - button.height());
    zoomButton_->setVisible(!box.isEmpty());
}

}  // namespace veltrin
