#include "Veltrin/base/FocusFrame.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <utility>
#include <vector>

#include "Veltrin/base/MarkColours.h"

namespace veltrin::FocusFrame {

namespace {

constexpr double ringWidth = 2;
// Between the control's edge and the ring, showing what lies under the control's edge.
constexpr int gap = 1;
constexpr int margin = gap + int(ringWidth);
// A colour counts as lying beside the ring when it covers this share of the band the ring and its
// gap take, so that the edges of neighbouring controls and their letters do not.
constexpr double besideShare = 0.1;

bool wearsRing(const QWidget* widget) {
    if (widget == nullptr || widget->isWindow() || widget->window()->windowType() == Qt::Popup)
        return false;
    return qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget) ||
           qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) ||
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

    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && isVisible() && sample())
            update();
    }

    void paintEvent(QPaintEvent*) override {
        // The window drawn to find what lies under the ring draws the ring too: not then.
        if (sampling_)
            return;
        QPainter painter(this);
        painter.setClipRect(shown_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour_, ringWidth));
        const double inset = ringWidth / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5, 5);
        sampleAfterPaint();
    }

  private:
    // Drawing the window inside this paint would draw the ring again within its own drawing,
    // which Qt refuses as a recursive repaint: what lies under the ring, which this paint may
    // follow a change of (a list scrolled under it), is read once the paint is over, and the
    // ring drawn again when its colour changes.
    void sampleAfterPaint() {
        if (std::exchange(samplePending_, true))
            return;
        QTimer::singleShot(0, this, [this] {
            samplePending_ = false;
            if (isVisible() && sample())
                update();
        });
    }

    // Takes the colour that stands out from what lies under the ring now; whether it changed.
    bool sample() {
        // Drawing the window may place the ring (its controls' moves come due), which samples
        // no further inside this sample.
        if (sampling_)
            return false;
        const auto colour = MarkColours::focus(palette(), backdrop());
        return std::exchange(colour_, colour) != colour;
    }

    // The colours that lie where the ring and its gap go, as the window draws them without the
    // ring: those covering a fair share of that band.
    std::vector<QColor> backdrop() {
        const auto band =
            QRegion(shown_) - QRegion(rect().adjusted(margin, margin, -margin, -margin));
        return commonColours(drawnUnder(), band);
    }

    // The window as it shows where the ring lies, without the ring.
    QImage drawnUnder() {
        const auto ratio = devicePixelRatioF();
        QImage under((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        under.setDevicePixelRatio(ratio);
        under.fill(palette().color(QPalette::Window));
        sampling_ = true;
        parentWidget()->render(&under, QPoint(), QRegion(geometry()),
                               QWidget::DrawWindowBackground | QWidget::DrawChildren);
        sampling_ = false;
        return under;
    }

    static std::vector<QColor> commonColours(const QImage& picture, const QRegion& band) {
        const auto ratio = picture.devicePixelRatio();
        std::map<QRgb, int> counts;
        int all = 0;
        for (const auto& part : band)
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x) {
                    ++counts[picture.pixel(QPointF(QPointF(x, y) * ratio).toPoint())];
                    ++all;
                }
        std::vector<QColor> common;
        for (const auto& [colour, count] : counts)
            if (count >= all * besideShare)
                common.push_back(QColor::fromRgb(colour));
        return common;
    }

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
        // Kept inside the window: on a side where the control meets the window's edge, the ring
        // lies over the control's own edge rather than outside what the window shows.
        const auto ring =
            inWindow(*target_).adjusted(-margin, -margin, margin, margin) & parentWidget()->rect();
        // Within a scrolled area, only what it shows of the control.
        auto shown = ring;
        for (const QWidget* each = target_->parentWidget(); each != nullptr && !each->isWindow();
             each = each->parentWidget())
            if (isViewport(*each))
                shown &= inWindow(*each);
        setGeometry(ring);
        shown_ = shown.translated(-ring.topLeft());
        raise();
        sample();
        show();
        update();
    }

    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    QRect shown_;
    QColor colour_;
    bool sampling_ = false;
    bool samplePending_ = false;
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
