#include "Veltrin/base/FocusFrame.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <vector>

namespace veltrin::FocusFrame {

namespace {

constexpr double ringWidth = 2;
// Between the control's edge and the ring, showing what lies under the control's edge.
constexpr int gap = 1;
constexpr int margin = gap + int(ringWidth);

bool wearsRing(const QWidget* widget) {
    if (widget == nullptr || widget->isWindow() || widget->window()->windowType() == Qt::Popup)
        return false;
    return qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractScrollArea*>(widget);
}

// Whether `widget` is the part of a scrolled area that shows its content.
bool isViewport(const QWidget& widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
    return area != nullptr && area->viewport() == &widget;
}

QRect inWindow(const QWidget& widget) {
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

// A child of the focused control's window, over its other children, that follows the control
// as it or anything holding it moves, resizes, hides and shows.
class Ring : public QWidget {
  public:
    Ring() {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    void follow(QWidget* target) {
        unwatch();
        target_ = target;
        if (target == nullptr) {
            hide();
            return;
        }
        if (parentWidget() != target->window())
            setParent(target->window());
        for (QWidget* each = target; each != nullptr && !each->isWindow();
             each = each->parentWidget()) {
            each->installEventFilter(this);
            watched_.emplace_back(each);
        }
        place();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
                place();
                break;
            default:
                break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setClipRect(shown_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth));
        const double inset = ringWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5, 5);
    }

  private:
    void unwatch() {
        for (const auto& each : watched_)
            if (each)
                each->removeEventFilter(this);
        watched_.clear();
    }

    void place() {
        if (!target_ || target_->window() != parentWidget() || !target_->isVisible()) {
            hide();
            return;
        }
        const auto ring = inWindow(*target_).adjusted(-margin, -margin, margin, margin);
        // Within a scrolled area, only what it shows of the control.
        auto shown = ring;
        for (const QWidget* each = target_->parentWidget(); each != nullptr && !each->isWindow();
             each = each->parentWidget())
            if (isViewport(*each))
                shown &= inWindow(*each);
        setGeometry(ring);
        shown_ = shown.translated(-ring.topLeft());
        raise();
        show();
        update();
    }

    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    QRect shown_;
};

}  // namespace

void install() {
    static bool installed = false;
    if (installed || qApp == nullptr)
        return;
    installed = true;
    // The ring lives in the focused control's window, and goes with it.
    static QPointer<Ring> ring;
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
        if (!ring)
            ring = new Ring;
        ring->follow(wearsRing(now) ? now : nullptr);
    });
}

}  // namespace veltrin::FocusFrame
