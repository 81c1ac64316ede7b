#include "Veltrin/sheet/PreviewArea.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "Veltrin/base/Symbols.h"
#include "Veltrin/preview/ComparisonView.h"
#include "Veltrin/sheet/VideoComparisonSlot.h"
#include "Veltrin/window/Brand.h"

namespace veltrin {
namespace {

constexpr int symbolSize = 40;

QWidget* centred(QWidget* widget, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->addStretch();
    layout->addWidget(widget, 0, Qt::AlignCenter);
    layout->addStretch();
    return holder;
}

}  // namespace

PreviewArea::PreviewArea(QWidget* parent)
    : QWidget(parent),
      stack_(new QStackedLayout(this)),
      comparison_(new ComparisonView(this)),
      placeholder_(makePlaceholder()),
      progress_(new QProgressBar(this)) {
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(160);
    stack_->addWidget(comparison_);
    stack_->addWidget(placeholder_);
    stack_->addWidget(centred(progress_, this));
}

QWidget* PreviewArea::makePlaceholder() {
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    column->setSpacing(12);
    const auto secondary = Brand::textAt(palette(), 0.55);
    auto* symbol = new QLabel(holder);
    symbol->setPixmap(Symbols::pixmap("photo", secondary, symbolSize));
    sentence_ = new QLabel(holder);
    sentence_->setTextFormat(Qt::PlainText);
    sentence_->setWordWrap(true);
    sentence_->setAlignment(Qt::AlignCenter);
    auto palette = sentence_->palette();
    palette.setColor(QPalette::WindowText, secondary);
    sentence_->setPalette(palette);
    column->addStretch();
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(sentence_);
    column->addStretch();
    return holder;
}

QWidget* PreviewArea::current() const {
    auto* shown = stack_->currentWidget();
    return shown == progress_->parentWidget() ? progress_ : shown;
}

void PreviewArea::showComparison() {
    dropVideo();
    stack_->setCurrentWidget(comparison_);
}

void PreviewArea::showVideo(const std::filesystem::path& original,
                            const std::filesystem::path& copy) {
    if (videoCopy_ != copy) {
        dropVideo();
        videoCopy_ = copy;
        video_ = makeVideoComparison(original, copy, this);
        stack_->addWidget(video_);
    }
    stack_->setCurrentWidget(video_);
}

void PreviewArea::showPlaceholder(const QString& sentence) {
    dropVideo();
    sentence_->setText(sentence);
    stack_->setCurrentWidget(placeholder_);
}

void PreviewArea::showProgress() {
    dropVideo();
    stack_->setCurrentWidget(progress_->parentWidget());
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
