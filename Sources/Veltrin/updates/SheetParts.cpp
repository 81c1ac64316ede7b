#include "Veltrin/updates/SheetParts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veltrin::SheetParts {

QLabel* plainLabel(std::string_view text, const QString& style, QWidget* parent) {
    auto* label =
        new QLabel(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* mascotSlot(QWidget* parent) {
    auto* slot = new QWidget(parent);
    slot->setObjectName("mascotSlot");
    slot->setFixedSize(mascotSize, mascotSize);
    return slot;
}

}  // namespace veltrin::SheetParts
