#include "Veltrin/base/FocusFrame.h"

#include <QApplication>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace veltrin::FocusFrame {

namespace {

constexpr double ringWidth = 2;

// Qt's focus frame follows its button as it moves, resizes, hides and shows; the style draws
// nothing in it on this desktop, so it draws the ring itself.
class Ring : public QFocusFrame {
  public:
    using QFocusFrame::QFocusFrame;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth));
        const double inset = ringWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }
};

bool wearsRing(const QWidget* widget) {
    const bool button =
        qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget);
    return button && !widget->isWindow();
}

}  // namespace

void install() {
    static bool installed = false;
    if (installed || qApp == nullptr)
        return;
    installed = true;
    // The ring lives beside its button, and goes with the button's parent.
    static QPointer<Ring> ring;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        if (!ring)
            ring = new Ring;
        ring->setWidget(wearsRing(now) ? now : nullptr);
    });
}

}  // namespace veltrin::FocusFrame
