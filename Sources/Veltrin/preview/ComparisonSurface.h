#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace veltrin {

// The transparent widget over a comparison that turns mouse, wheel and key input into six
// callbacks; it knows nothing of images, loupes or players. It leaves a 76 × 42 point hole in
// its bottom-right corner, so clicks there reach the host's zoom button beneath. Keys are
// taken from the whole application while the surface is in a window: a plain key of the six
// goes to `key` when that window is active and no modal dialog lies over it, unless the control
// it is for uses that key itself (keptBy); a key with Ctrl, Shift, Alt or Meta always passes on,
// so menu shortcuts keep working. Main thread only.
class ComparisonSurface : public QWidget {
    Q_OBJECT

  public:
    enum class Key { escape, left, right, up, down, space };

    // Points are the surface's own, origin at its top-left corner, y downwards.
    struct Handler {
        std::function<void(QPointF point, int clickCount)> press = [](QPointF, int) {};
        std::function<void(QPointF point)> move = [](QPointF) {};
        std::function<void()> release = [] {};
        // Whether the scroll was used; an unused one goes on to the widgets behind.
        std::function<bool(QSizeF delta)> scroll = [](QSizeF) { return false; };
        // Whether the key was used; a used key goes no further.
        std::function<bool(Key key)> key = [](Key) { return false; };
        std::function<Qt::CursorShape(QPointF point)> cursor = [](QPointF) {
            return Qt::ArrowCursor;
        };
    };

    static constexpr int buttonCornerWidth = 76;
    static constexpr int buttonCornerHeight = 42;

    explicit ComparisonSurface(QWidget* parent = nullptr);
    ~ComparisonSurface() override;

    // Replaces the callbacks in force; those of an older handler are never called again.
    void setHandler(Handler handler);

    // The key of the six that a Qt key stands for; nothing for any other key.
    static std::optional<Key> keyFor(int qtKey);
    // Whether `control`, having the focus, uses `key` itself rather than leaving it to the
    // comparison: a button its Space, a field, list, slider, menu box or picker every key but
    // Escape, and a divider that can move now its left and right arrows.
    static bool keptBy(QWidget& control, Key key);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void showCursorAt(QPointF point);
    bool takesKey(QObject* watched, QKeyEvent* event) const;
    void listen(bool on);

    Handler handler_;
    bool listening_ = false;
};

}  // namespace veltrin
