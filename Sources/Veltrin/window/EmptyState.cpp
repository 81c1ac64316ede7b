/*
 * Builds a centred column of an optional bird, a title, an explanation, a button and the formats,
 * and turns clicks into one signal. The button's click and a left release on the panel both end in
 * filesWanted, so a listener connects once. setTargeted() changes only the title and
 * setMayAddFiles() only the button, so neither stops the panel from emitting.
 */
#include "Veltrin/window/EmptyState.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/window/Brand.h"

namespace veltrin {
namespace {

QLabel* centred(const QString& text, double opacity, double scale, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, TextColours::legible(Brand::textAt(palette, opacity),
                                                                {Brand::warmSurface(palette)}));
    label->setPalette(palette);
    auto font = label->font();
    // Scales the label's own font: a 10-point default gives 12.5 points at 1.25 and 8.5 at 0.85.
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

}  // namespace

EmptyState::EmptyState(QWidget* bird, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(18);
    // This stretch and the one at the end share the spare height, which keeps the column in the
    // middle.
    layout->addStretch();
    if (bird)
        layout->addWidget(bird, 0, Qt::AlignHCenter);
    title_ = centred("Drop a little baggage.", 1, 1.25, this);
    auto font = title_->font();
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    addFiles_ = new QPushButton(Symbols::icon("plus", Qt::white, 14), "Add Files…", this);
    addFiles_->setDefault(true);
    addFiles_->setMinimumHeight(32);
    // The disabled colour is written as HexArgb because plain name() would drop its alpha.
    addFiles_->setStyleSheet(
        QString("QPushButton { background: %1; color: white; border: none; outline: none; "
                "border-radius: 7px; padding: 6px 16px; }"
                "QPushButton:disabled { background: %2; }")
            .arg(Brand::accent().name(), Brand::accent(0.4).name(QColor::HexArgb)));
    connect(addFiles_, &QPushButton::clicked, this, &EmptyState::filesWanted);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(12);
    texts->addWidget(title_);
    texts->addWidget(
        centred("Veltrin makes a lighter copy that looks the same.\nYour original "
                "stays put.",
                0.55, 1, this));
    texts->addWidget(addFiles_, 0, Qt::AlignHCenter);
    texts->addWidget(centred("PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 and MOV", 0.3, 0.85, this));
    layout->addLayout(texts);
    layout->addStretch();
}

void EmptyState::setTargeted(bool targeted) {
    title_->setText(targeted ? "A soft landing, right here." : "Drop a little baggage.");
}

void EmptyState::setMayAddFiles(bool may) {
    addFiles_->setEnabled(may);
}

void EmptyState::mouseReleaseEvent(QMouseEvent* event) {
    // The release comes here even when the pointer left the panel after the press, so dragging out
    // before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit filesWanted();
}

}  // namespace veltrin
