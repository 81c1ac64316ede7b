#include "Veltrin/window/StatusLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <cmath>

#include "Veltrin/base/Symbols.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/queue/rows/BatchStatus.h"

namespace veltrin {

StatusLine::StatusLine(WindowQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(10);
    bar_ = new QProgressBar(this);
    bar_->setFixedWidth(140);
    bar_->setMaximumHeight(8);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    mark_ = new QLabel(this);
    line_ = new QLabel(this);
    auto palette = line_->palette();
    palette.setColor(QPalette::WindowText, Brand::textAt(palette, 0.55));
    line_->setPalette(palette);
    layout->addWidget(bar_);
    layout->addWidget(mark_);
    layout->addWidget(line_, 1);
    refresh();
}

void StatusLine::refresh() {
    const BatchStatus status(queue_.jobs());
    const bool compressing =
        status.phase && std::holds_alternative<BatchStatus::Compressing>(*status.phase);
    const auto shown = queue_.barShown();
    bar_->setVisible(compressing);
    bar_->setValue(int(std::round(shown * 1000)));
    mark_->setVisible(status.phase && !compressing);
    if (status.phase && std::holds_alternative<BatchStatus::ReadyToSave>(*status.phase))
        mark_->setPixmap(Symbols::pixmap("square.and.arrow.down", Brand::accent(), 16));
    if (status.phase && std::holds_alternative<BatchStatus::Done>(*status.phase))
        mark_->setPixmap(Symbols::pixmap("checkmark.circle.fill", Brand::green(), 16));
    line_->setText(QString::fromStdString(status.line.value_or("")));
    setAccessibleName(QString::fromStdString(status.spokenLine.value_or("")));
    setAccessibleDescription(
        compressing ? QString("%1 percent").arg(static_cast<long long>(shown * 100)) : QString());
}

}  // namespace veltrin
