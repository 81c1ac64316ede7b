/*
 * Passes mouse, wheel and key input to the handler's callbacks and lets their answers decide
 * whether wheel and key events travel on. Mouse and wheel events arrive as ordinary widget events,
 * but keys come through a filter on the application, installed on show and removed on hide or
 * destruction, because the focus usually lies on another widget. A key press is tested for its
 * target and modifiers, then translated, then offered to the control it is addressed to, and
 * reaches the handler last.
 */
#include "Veltrin/preview/ComparisonSurface.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegion>
#include <QTextEdit>
#include <QWheelEvent>

#include "Veltrin/preview/DividerAccessible.h"
#include "Veltrin/preview/SegmentedPicker.h"

namespace veltrin {

namespace {

// A line-based wheel turns one notch into ten points; a trackpad's pixel deltas count as they
// are.
constexpr double pointsPerNotch = 10;
constexpr double angleUnitsPerNotch = 120;

// The keypad modifier is left out on purpose of the test, so arrow keys that carry it still count
// as plain.
constexpr Qt::KeyboardModifiers passingModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Controls that use every arrow key and Space themselves.
bool isInput(const QWidget& control) {
    return qobject_cast<const QAbstractSlider*>(&control) ||
           qobject_cast<const QComboBox*>(&control) || qobject_cast<const QLineEdit*>(&control) ||
           qobject_cast<const QAbstractSpinBox*>(&control) ||
           qobject_cast<const QAbstractItemView*>(&control) ||
           qobject_cast<const QTextEdit*>(&control) ||
           qobject_cast<const QPlainTextEdit*>(&control) ||
           qobject_cast<const SegmentedPicker*>(&control);
}

}  // namespace

ComparisonSurface::ComparisonSurface(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves with no button down would not arrive and the cursor could not follow
    // the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

ComparisonSurface::~ComparisonSurface() {
    // Covers destruction without a hide event; after one it does nothing.
    listen(false);
}

void ComparisonSurface::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

std::optional<ComparisonSurface::Key> ComparisonSurface::keyFor(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Escape:
            return Key::escape;
        case Qt::Key_Left:
            return Key::left;
        case Qt::Key_Right:
            return Key::right;
        case Qt::Key_Up:
            return Key::up;
        case Qt::Key_Down:
            return Key::down;
        case Qt::Key_Space:
            return Key::space;
        default:
            return std::nullopt;
    }
}

bool ComparisonSurface::keptBy(QWidget& control, Key key) {
    switch (key) {
        case Key::escape:
            return false;
        case Key::space:
            return isInput(control) || qobject_cast<const QAbstractButton*>(&control);
        case Key::left:
        case Key::right:
            // Asked afresh for each key, since a divider keeps its arrows just while it can move;
            // otherwise they go to the comparison.
            return isInput(control) || DividerAccessible::movesNow(&control);
        case Key::up:
        case Key::down:
            return isInput(control);
    }
    return false;
}

void ComparisonSurface::showCursorAt(QPointF point) {
    setCursor(handler_.cursor(point));
}

void ComparisonSurface::mousePressEvent(QMouseEvent* event) {
    handler_.press(event->position(), 1);
    showCursorAt(event->position());
}

// Qt reports the second press of a double-click as its own event; a third press is an
// ordinary one again.
void ComparisonSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    handler_.press(event->position(), 2);
    showCursorAt(event->position());
}

void ComparisonSurface::mouseMoveEvent(QMouseEvent* event) {
    // Tracking also reports plain hovering, which must not look like a drag to the handler.
    if (event->buttons() != Qt::NoButton)
        handler_.move(event->position());
    showCursorAt(event->position());
}

void ComparisonSurface::mouseReleaseEvent(QMouseEvent* event) {
    handler_.release();
    showCursorAt(event->position());
}

void ComparisonSurface::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void ComparisonSurface::wheelEvent(QWheelEvent* event) {
    const QPointF pixels = event->pixelDelta();
    // Pixel deltas win when present. Otherwise the angle is scaled: 240 units, two notches, become
    // 240 × 10 / 120 = 20 points.
    const QPointF delta = pixels.isNull()
                              ? QPointF(event->angleDelta()) * (pointsPerNotch / angleUnitsPerNotch)
                              : pixels;
    if (handler_.scroll(QSizeF(delta.x(), delta.y())))
        event->accept();
    else
        event->ignore();
}

void ComparisonSurface::resizeEvent(QResizeEvent* event) {
    QRegion area(rect());
    // The mask cuts the corner out of the widget for mouse input as well as drawing. At 400 × 300
    // the hole starts at (324, 258). It depends on the size, so it is rebuilt with every resize.
    area -= QRegion(width() - buttonCornerWidth, height() - buttonCornerHeight, buttonCornerWidth,
                    buttonCornerHeight);
    setMask(area);
    QWidget::resizeEvent(event);
}

void ComparisonSurface::showEvent(QShowEvent* event) {
    listen(true);
    QWidget::showEvent(event);
}

void ComparisonSurface::hideEvent(QHideEvent* event) {
    listen(false);
    QWidget::hideEvent(event);
}

void ComparisonSurface::listen(bool on) {
    // Repeated calls are harmless, and the application object may already be gone at shutdown.
    if (on == listening_ || !qApp)
        return;
    listening_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool ComparisonSurface::takesKey(QObject* watched, QKeyEvent* event) const {
    // An application filter also sees events sent to objects that are not widgets, such as the
    // native window's; those are left alone.
    auto* target = qobject_cast<QWidget*>(watched);
    if (target == nullptr || target->window() != window() || !window()->isActiveWindow())
        return false;
    const auto* modal = QApplication::activeModalWidget();
    // The surface's own window may itself be the modal one, and then it still takes keys.
    if (modal != nullptr && modal != window())
        return false;
    return !(event->modifiers() & passingModifiers);
}

bool ComparisonSurface::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (!takesKey(watched, keyEvent))
        return false;
    const auto key = keyFor(keyEvent->key());
    // The order matters: the handler acts on the key as it is asked, so it must come after the
    // control's claim. Its answer becomes the filter's result, and true stops the event here.
    return key && !keptBy(*static_cast<QWidget*>(watched), *key) && handler_.key(*key);
}

}  // namespace veltrin
