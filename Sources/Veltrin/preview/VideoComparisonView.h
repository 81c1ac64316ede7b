#pragma once

#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "Veltrin/preview/ComparisonSurface.h"
#include "Veltrin/video/ScreenAwake.h"
#include "VeltrinCore/preview/Loupe.h"
#include "VeltrinCore/preview/VideoComparisonLayout.h"
#include "VeltrinCore/video/VideoFacts.h"

class QLabel;
class QPushButton;
class QRectF;
class QVBoxLayout;

namespace veltrin {

class VideoComparisonView;
class VideoFactsTable;
class VideoPair;
class VideoPlayersView;
class VideoTransport;

// The players area: the pictures and what lies over them, read out as one element. It is the
// divider for the keyboard: Tab reaches it while the divider shows, a ring round the handle
// shows its focus, and the arrow, Page, Home and End keys move the divider
// (DividerAccessible::press). A click leaves the focus with the view, whose keys play and step.
class VideoPlayersArea : public QWidget {
    Q_OBJECT

  public:
    VideoPlayersArea(VideoComparisonView* view, QWidget* parent);
    VideoComparisonView* view() const { return view_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    VideoComparisonView* view_;
};

// An original video and its share copy played together in one players area, under a divider
// or side by side and optionally at 100 %, over the transport row and, once both files' facts
// are read, a table of them. The view owns its pair of players for its whole life: a different
// copy needs a new view. The facts are read off the main thread when the view is first shown;
// everything else happens on the main thread. Destroying the view stops the players and joins
// their threads.
class VideoComparisonView : public QWidget {
    Q_OBJECT

  public:
    using Mode = VideoComparisonLayout::Mode;
    using Facts = std::pair<VideoFacts, VideoFacts>;  // original, copy

    VideoComparisonView(const std::filesystem::path& original, const std::filesystem::path& copy,
                        QWidget* parent = nullptr);
    // Plays through `pair`, made by the caller for the same two files (a test holds its players).
    VideoComparisonView(const std::filesystem::path& original, const std::filesystem::path& copy,
                        std::unique_ptr<VideoPair> pair, QWidget* parent = nullptr);
    ~VideoComparisonView() override;

    // The view's identity: a host shows another copy in a new view.
    const std::filesystem::path& copyPath() const { return copyPath_; }
    VideoPair& pair() { return *pair_; }

    Mode mode() const { return mode_; }
    double fraction() const { return fraction_; }
    const std::optional<Loupe>& loupe() const { return loupe_; }
    const std::optional<Facts>& facts() const { return facts_; }
    // The players area in points, and the panes in it.
    Size area() const;
    VideoComparisonLayout comparisonLayout() const;

    void setMode(Mode mode);
    void setFraction(double fraction);
    // To 100 % keeping the video pixel under `at` (area points; the original picture's centre
    // when absent) in place, or back to the fitted view.
    void toggleZoom(std::optional<QPointF> at = std::nullopt);
    void playOrPause();
    void step(int frames);

    // "Original · HDR" and "Share copy · SDR"; the copy's range once the facts are known.
    QString originalTag() const;
    QString copyTag() const;
    // Whether each tag is drawn: always side by side; under the divider the original's while
    // `fraction` is above 0.08 and the copy's while it is below 0.92.
    bool showsOriginalTag() const;
    bool showsCopyTag() const;
    // Whether the "Loading video…" indicator shows: no failure, and the facts not yet read or
    // either player's first frame not yet shown.
    bool isLoading() const;
    bool isUnavailable() const;
    // "33 percent original, 0:04 of 0:10, paused, 100 percent zoom".
    QString spokenState() const;
    // How to use the comparison in its layout and zoom, for the line under it.
    QString hint() const;
    // The failure sentence while the comparison cannot be shown.
    std::optional<QString> failure() const;
    bool isPlaying() const;
    // "100 %", or "Fit" while zoomed: a button of its own for Tab and a screen reader.
    QPushButton* zoomButton() const { return zoomButton_; }

  signals:
    // The facts of both files were read and applied, or reading them failed.
    void factsSettled();
    // The layout or the zoom changed what `hint` says.
    void hintChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct PanDrag {
        QPointF last;
    };
    struct DividerDrag {};
    using Drag = std::variant<std::monostate, PanDrag, DividerDrag>;
    struct ZoomFrame {
        Size viewport;
        Size pixels;
        bool operator==(const ZoomFrame&) const = default;
    };

    void buildArea();
    void connectTransport();
    void readFacts();
    void factsRead(bool original, std::optional<VideoFacts> facts);
    void applyFacts(const VideoFacts& original, const VideoFacts& copy);
    // Fails the pair with the sentence of the file whose facts could not be read.
    void failUnlessFailed(const char* sentence);

    Size videoSize() const;
    Size areaIn(Size offered) const;
    void relayout();
    void askPictureSizes(const VideoComparisonLayout& layout);
    void followZoomFrame();
    void changeLoupe(std::optional<Loupe> loupe);
    void showPair();
    void showFrames();
    void showLoading();
    bool showsFrames() const;
    void updateZoomButton();

    ComparisonSurface::Handler handler();
    bool grabs(QPointF point) const;
    double position(QPointF point) const;
    void press(QPointF point, int clickCount);
    void move(QPointF point);
    bool scroll(QSizeF delta);
    bool key(ComparisonSurface::Key key);
    Qt::CursorShape cursorAt(QPointF point) const;

    void paintOverlay();
    void paintDivider(QPainter& painter, const QRectF& box) const;
    void paintTags(QPainter& painter) const;
    void paintLoading(QPainter& painter) const;

    std::filesystem::path originalPath_;
    std::filesystem::path copyPath_;
    ScreenAwake screenAwake_;
    std::unique_ptr<VideoPair> pair_;
    std::optional<Facts> facts_;
    std::optional<std::optional<VideoFacts>> originalRead_;
    std::optional<std::optional<VideoFacts>> copyRead_;
    bool readStarted_ = false;
    Mode mode_ = Mode::divider;
    double fraction_ = 0.5;
    std::optional<Loupe> loupe_;
    Drag drag_;
    std::optional<ZoomFrame> zoomFrame_;
    int spinnerTurn_ = 0;

    QWidget* frame_;
    VideoPlayersArea* area_;
    VideoPlayersView* players_;
    QWidget* overlay_;
    ComparisonSurface* surface_;
    QPushButton* zoomButton_;
    QWidget* unavailable_;
    QLabel* unavailableText_;
    VideoTransport* transport_;
    VideoFactsTable* factsTable_ = nullptr;
    QVBoxLayout* rows_;
    QTimer spinner_;
};

}  // namespace veltrin
