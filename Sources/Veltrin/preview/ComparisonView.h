#pragma once

#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <variant>

#include "Veltrin/preview/ComparisonPair.h"
#include "Veltrin/preview/ComparisonSurface.h"
#include "Veltrin/preview/PreviewRenderer.h"
#include "VeltrinCore/preview/PreviewComparison.h"

class QPainter;
class QPushButton;

namespace veltrin {

// The still comparison: the copy under the original, the original cut off at the divider (a
// panel saying why while the pair lacks the original's side), both sides tagged, the divider's
// handle and a zoom button, fitted into the space offered. Pointer, wheel and key input (through
// its ComparisonSurface) change its PreviewComparison, which the owner reads back on
// comparisonChanged(). While the 100 % view is on it decodes pixel-exact crops of both sources on
// the shared PreviewRenderer; everything else happens on the main thread.
class ComparisonView : public QWidget {
    Q_OBJECT

  public:
    explicit ComparisonView(QWidget* parent = nullptr);
    ~ComparisonView() override;

    // The pair shown; a new pair never shows the crops of an earlier one.
    void setPair(ComparisonPair pair);
    const std::optional<ComparisonPair>& pair() const { return pair_; }
    void setTitles(QString original, QString compressed);
    // What the original's side says while the pair lacks it: drawn where its picture would be,
    // and the view's description.
    void setOriginalNote(QString note);
    const QString& originalNote() const { return originalNote_; }

    // The owner's comparison state, written back through comparisonChanged().
    void setComparison(const PreviewComparison& comparison);
    const PreviewComparison& comparison() const { return comparison_; }

    // The size of the fitted frame in points (0 × 0 without a pair or space).
    Size fitted() const;
    // What is read out for the comparison: "50 percent original", with ", 100 percent zoom"
    // while zoomed.
    QString accessibleValue() const;
    // The zoom button's action: zoom at the frame's centre, or back to the fitted view.
    void toggleZoom();
    // Moves the divider to `fraction` (limited to 0 to 1), as a drag would.
    void divideAt(double fraction);
    // Whether crops of the current pair are held, and the rectangle they cover.
    std::optional<Rect> heldCrops() const;
    // "100 %", or "Fit" while zoomed: a button of its own for Tab and a screen reader.
    QPushButton* zoomButton() const { return zoomButton_; }

  signals:
    void comparisonChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // With the focus the comparison is its divider: the arrow, Page, Home and End keys move it
    // (DividerAccessible::press), and a ring round its handle shows the focus.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    struct Crops {
        QUuid pairID;
        Rect rect;
        QImage original;
        QImage compressed;
    };
    struct DecodeTarget {
        QUuid pairID;
        Rect rect;
        bool operator==(const DecodeTarget&) const = default;
    };
    struct PanDrag {
        QPointF last;
    };
    struct DividerDrag {};
    using Drag = std::variant<std::monostate, PanDrag, DividerDrag>;

    QRectF frame() const;
    void change(const PreviewComparison& comparison);
    void relayout();
    void followFrame();
    ComparisonSurface::Handler handler(Size size);
    void press(QPointF point, int clickCount, Size size);
    void move(QPointF point, Size size);
    bool key(ComparisonSurface::Key key);
    bool zoomedKey(ComparisonSurface::Key key);
    Qt::CursorShape cursorAt(QPointF point, Size size) const;
    void zoom(QPointF point, Size size);
    void unzoom();

    std::optional<DecodeTarget> decodeTarget() const;
    void refreshDecode();
    void storeCrops(DecodeTarget target, std::optional<PreviewRenderer::Crops> crops,
                    const Cancellation& cancellation);

    void paintSide(QPainter& painter, const QImage& image, const QImage* crop) const;
    // The original's side of a pair without it: a plain panel with the note, up to the divider.
    void paintMissingOriginal(QPainter& painter) const;
    void paintTags(QPainter& painter) const;
    void paintHandle(QPainter& painter) const;
    void updateZoomButton();
    void placeZoomButton();

    std::optional<ComparisonPair> pair_;
    QString originalTitle_;
    QString compressedTitle_;
    QString originalNote_;
    PreviewComparison comparison_;
    std::optional<Crops> crops_;
    Drag drag_;
    std::optional<std::pair<Size, Size>> lastFrame_;  // pixel size and fitted size
    std::optional<DecodeTarget> runningTarget_;
    Cancellation cancellation_;
    ComparisonSurface* surface_;
    QPushButton* zoomButton_;
};

}  // namespace veltrin
