/*
 * A button made of three labels over a tile it paints itself. The constructor fixes the labels'
 * fonts and colours; setChoice() then fills in the texts, the enabled state and the help, and
 * keeps the shown flag that paintEvent() reads for the fill and outline. Both tile fills come from
 * the same two helpers in the constructor and in painting, so the text colours are matched to what
 * is really drawn.
 */
#include "Veltrin/sheet/ChoiceButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <vector>

#include "Veltrin/base/MarkColours.h"
#include "Veltrin/base/TextColours.h"
#include "Veltrin/window/Brand.h"

namespace veltrin {
namespace {

constexpr double cornerRadius = 8;
constexpr int leastLabelWidth = 96;

QLabel* label(double scale, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    // Mouse events over the text pass to the button beneath, so the whole tile can be pressed.
    made->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a label would draw in the button's text colour, never in its own.
    made->setForegroundRole(QPalette::WindowText);
    auto font = made->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    made->setFont(font);
    return made;
}

// In every state: a button that cannot be pressed still says what became of its copy.
void colour(QLabel* label, const QColor& colour) {
    auto palette = label->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The tile of the choice shown, and of the others.
QColor shownFill() {
    return Brand::accent(0.15);
}

QColor restingFill(const QPalette& palette) {
    return Brand::textAt(palette, 0.04);
}

}  // namespace

ChoiceButton::ChoiceButton(QWidget* parent)
    : QAbstractButton(parent),
      title_(label(0.95, this)),
      size_(label(0.85, this)),
      saving_(label(0.85, this)) {
    setCursor(Qt::PointingHandCursor);
    auto font = title_->font();
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    // Legible on the tile whether or not it is the one shown.
    const auto window = palette().color(QPalette::Window);
    // The text colours are picked once, here, while the shown flag changes later; so both fills,
    // each laid over the window colour, are taken into account.
    const std::vector<QColor> tiles{TextColours::over(shownFill(), window),
                                    TextColours::over(restingFill(palette()), window)};
    colour(size_, TextColours::secondary(palette(), tiles));
    colour(saving_, TextColours::legible(Brand::green(), tiles));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 7, 12, 7);
    column->setSpacing(3);
    column->addWidget(title_, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(size_);
    row->addWidget(saving_);
    column->addLayout(row);
    column->setAlignment(row, Qt::AlignHCenter);
}

void ChoiceButton::setChoice(const PreviewChoices::Choice& choice, bool shown) {
    choice_ = choice;
    shown_ = shown;
    title_->setText(QString::fromStdString(choice.title));
    size_->setText(QString::fromStdString(choice.sizeLabel));
    saving_->setText(QString::fromStdString(choice.saving.value_or("")));
    // A hidden label takes no room in the row, so without a saving the size is centred alone.
    saving_->setVisible(choice.saving.has_value());
    // A copy that can only be requested stays pressable, but its tooltip is the size label, not
    // the "Show" sentence.
    setEnabled(choice.isSelectable || choice.isRequestable);
    setToolTip(QString::fromStdString(
        choice.isSelectable ? "Show " + choice.title + " against the original" : choice.sizeLabel));
    setAccessibleName(title_->text());
    setAccessibleDescription(toolTip());
    // A change of the shown flag alone alters no label, so the tile's repaint has to be asked for.
    update();
}

QSize ChoiceButton::sizeHint() const {
    auto size = layout()->sizeHint();
    // The 24 is the column's left and right margins of 12, so the button is at least 96 + 24 = 120
    // wide.
    size.setWidth(std::max(size.width(), leastLabelWidth + 24));
    return size;
}

void ChoiceButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit in on each side, so the outline, 1 wide and centred on its path, is not cut off
    // at the widget's edge.
    const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(tile, cornerRadius, cornerRadius);
    const auto fill = shown_ ? shownFill() : restingFill(palette());
    painter.fillPath(shape, fill);
    if (shown_) {
        painter.setPen(QPen(Brand::accent(0.6), 1));
        painter.drawPath(shape);
    }
    if (hasFocus()) {
        // The accent, standing out from the tile it lies on and the window round the tile.
        const auto window = palette().color(QPalette::Window);
        const auto tileShown = TextColours::over(fill, window);
        const auto ring = MarkColours::standingOut(TextColours::over(Brand::accent(0.9), tileShown),
                                                   {tileShown, window});
        painter.setPen(QPen(ring, 2));
        // The ring is 2 wide, so a path one unit inside the tile puts its outer edge on the
        // tile's; the radius shrinks by the same unit to keep the corners parallel.
        painter.drawRoundedRect(tile.adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
    }
}

}  // namespace veltrin
