/*
 * Builds the labels, layout and mascot that the update sheets share, with one look for all.
 * Colours are set through each label's palette and derived from that palette, so they follow the
 * theme the label has when it is built. The widgets belong to the parent passed in.
 */
#include "Veltrin/updates/SheetParts.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Veltrin/base/TextColours.h"
#include "Veltrin/mascot/DozClock.h"
#include "Veltrin/mascot/DozMoment.h"
#include "Veltrin/mascot/DozSystemState.h"

namespace veltrin::SheetParts {

QLabel* plainLabel(std::string_view text, const QString& style, QWidget* parent) {
    // The length is passed along because a string_view need not end in a zero byte.
    auto* label =
        new QLabel(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), parent);
    // Qt's default guesses from the content whether a text is markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QLabel* secondaryLabel(std::string_view text, const QString& style, QWidget* parent) {
    auto* label = plainLabel(text, style, parent);
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, TextColours::secondary(palette));
    label->setPalette(palette);
    return label;
}

void tint(QLabel* label, const QColor& colour) {
    auto palette = label->palette();
    // The label's own window colour is the background the text has to stay readable against.
    palette.setColor(QPalette::WindowText,
                     TextColours::legible(colour, {palette.color(QPalette::Window)}));
    label->setPalette(palette);
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    // Constructing the layout with the widget installs it there, so the widget must not have a
    // layout yet.
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

DozMoment* mascotMoment(QWidget* parent, DozGesture gesture, bool cued) {
    auto* moment = new DozMoment(mascotSize, gesture, cued, DozSystemState::shared(),
                                 DozClock::system(), parent);
    moment->setObjectName("mascot");
    // The fixed size keeps the surrounding layout from stretching or squeezing the mascot.
    moment->setFixedSize(mascotSize, mascotSize);
    return moment;
}

}  // namespace veltrin::SheetParts
