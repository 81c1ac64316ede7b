#include "Veltrin/sheet/PreviewArea.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Veltrin/base/MarkColours.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/preview/ComparisonView.h"
#include "Veltrin/preview/VideoComparisonView.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/RowProgress.h"

namespace veltrin {
namespace {

constexpr int symbolSize = 40;

QLabel* secondaryLabel(QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setWordWrap(true);
    made->setAlignment(Qt::AlignCenter);
    auto palette = made->palette();
    palette.setColor(QPalette::WindowText, TextColours::secondary(palette));
    made->setPalette(palette);
    return made;
}

constexpr const char* comparing = "Comparison";

// The width the focus ring takes inside the area's edge, kept clear of what the pages show so
// the ring never covers the first letters of a line or the edge of a control.
constexpr int ringWidth = 4;

// The area's focus: a ring of the highlight colour inside its edge, round whatever it shows, made
// to stand out from the window it lies on and that shows between it and the content
// (MarkColours).
class FocusRing : public QWidget {
  public:
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto window = palette().color(QPalette::Window);
        painter.setPen(QPen(MarkColours::focus(palette(), {window}), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
};

}  // namespace

PreviewArea::PreviewArea(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedLayout(this)),
      comparison_(new ComparisonView(this)),
      placeholder_(makePlaceholder()),
      progressPage_(makeProgress()),
      ring_(new FocusRing(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(comparing);
    setContentsMargins(ringWidth, ringWidth, ringWidth, ringWidth);
    stack_->addWidget(comparison_);
    stack_->addWidget(placeholder_);
    stack_->addWidget(progressPage_);
}

void PreviewArea::setHint(const QString& hint) {
    setAccessibleDescription(comparesNow() ? hint : QString());
}

void PreviewArea::showPage(QWidget* page, const QString& name) {
    stack_->setCurrentWidget(page);
    setAccessibleName(name);
    ring_->raise();
}

void PreviewArea::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    ring_->show();
    ring_->raise();
}

void PreviewArea::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    ring_->hide();
}

void PreviewArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ring_->setGeometry(rect());
}

QWidget* PreviewArea::makeProgress() {
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    column->setSpacing(12);
    making_ = secondaryLabel(holder);
    progress_ = new RowProgress(holder);
    progress_->setFixedSize(160, 6);
    column->addStretch();
    column->addWidget(making_);
    column->addWidget(progress_, 0, Qt::AlignCenter);
    column->addStretch();
    return holder;
}

QWidget* PreviewArea::makePlaceholder() {
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    column->setSpacing(12);
    auto* symbol = new QLabel(holder);
    symbol->setPixmap(Symbols::pixmap("photo", Brand::textAt(palette(), 0.55), symbolSize));
    sentence_ = secondaryLabel(holder);
    column->addStretch();
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(sentence_);
    column->addStretch();
    return holder;
}

QWidget* PreviewArea::current() const {
    auto* shown = stack_->currentWidget();
    return shown == progressPage_ ? progress_ : shown;
}

bool PreviewArea::comparesNow() const {
    auto* shown = stack_->currentWidget();
    return shown == comparison_ || (video_ != nullptr && shown == video_);
}

void PreviewArea::showComparison() {
    dropVideo();
    showPage(comparison_, comparing);
}

void PreviewArea::showVideo(const std::filesystem::path& original,
                            const std::filesystem::path& copy) {
    if (videoCopy_ != copy) {
        dropVideo();
        videoCopy_ = copy;
        video_ = new VideoComparisonView(original, copy, this);
        // Its keys are the area's: the focus a click gives the video is the area's too.
        video_->setFocusProxy(this);
        connect(video_, &VideoComparisonView::hintChanged, this, &PreviewArea::videoHintChanged);
        stack_->addWidget(video_);
    }
    showPage(video_, comparing);
}

void PreviewArea::showPlaceholder(const QString& sentence) {
    dropVideo();
    sentence_->setText(sentence);
    showPage(placeholder_, sentence);
}

void PreviewArea::showMaking(const QString& sentence, std::optional<double> fraction) {
    dropVideo();
    making_->setText(sentence);
    progress_->setAccessibleName(sentence);
    // Until its first progress a copy on its way only moves, rather than stand as an empty bar.
    const int percent = fraction ? int(std::clamp(*fraction, 0.0, 1.0) * 100) : 0;
    progress_->setPercent(percent > 0 ? std::optional(percent) : std::nullopt);
    showPage(progressPage_, sentence);
}

// Another copy, or none, gets fresh players; the old ones stop with their widget.
void PreviewArea::dropVideo() {
    videoCopy_.reset();
    if (!video_)
        return;
    stack_->removeWidget(video_);
    video_->hide();
    video_->deleteLater();
    video_ = nullptr;
}

}  // namespace veltrin
