/*
 * Lays out the facts of two videos as a grid of small labels, one row for each line of a finished
 * comparison, with a note below when there is one. The constructor builds everything and nothing
 * is updated later, so other facts need a new table. Each row is also joined into one spoken
 * sentence, carried by its first label.
 */
#include "Veltrin/preview/VideoFactsTable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Veltrin/base/AccessibleElement.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"

namespace veltrin {

namespace {

QFont captionFont(const QFont& base, bool bold) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    return font;
}

QLabel* cell(QWidget* parent, const QString& text, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setFont(captionFont(parent->font(), bold));
    // Plain text keeps QLabel from taking a value that looks like markup for rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Changes the label it is given and returns it, so that the call can wrap cell.
QLabel* secondary(QLabel* label) {
    auto palette = label->palette();
    palette.setColor(QPalette::WindowText, TextColours::secondary(palette));
    label->setPalette(palette);
    return label;
}

}  // namespace

VideoFactsTable::VideoFactsTable(const VideoFactsComparison& comparison, QWidget* parent)
    : QWidget(parent) {
    AccessibleElementOf<VideoFactsTable, QAccessible::Client>::install();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(3);
    grid->addWidget(cell(this, "Original", true), 0, 1);
    grid->addWidget(cell(this, PreviewChoices::videoTitle, true), 0, 2);
    // Row 0 holds the headings; column 0 is left for the labels of the lines.
    int row = 1;
    for (const auto& line : comparison.lines)
        addLine(grid, row++, line);
    // Column 3 stays empty and takes the spare width, which keeps the three real columns together
    // at the left.
    grid->setColumnStretch(3, 1);
    stack->addLayout(grid);
    if (comparison.hdrNote)
        stack->addLayout(note(QString::fromStdString(*comparison.hdrNote)));
}

// Gives, for example, "Length: original 0:10, share copy 0:09, changed"; the last word is left out
// when the line reports no change.
QString VideoFactsTable::spokenLine(const VideoFactsComparison::Line& line) {
    QString spoken = QString::fromStdString(line.label + ": original " + line.original +
                                            ", share copy " + line.copy);
    return line.changed() ? spoken + ", changed" : spoken;
}

void VideoFactsTable::addLine(QGridLayout* grid, int row, const VideoFactsComparison::Line& line) {
    const QString spoken = spokenLine(line);
    const bool changed = line.changed();
    auto* label = secondary(cell(this, QString::fromStdString(line.label), false));
    grid->addWidget(label, row, 0, Qt::AlignRight);
    // The line is heard once, as one sentence, from its label; its two texts are in it.
    label->setAccessibleName(spoken);
    // Both values turn bold when the line has changed, which shows by eye what the spoken sentence
    // ends with.
    auto* original = cell(this, QString::fromStdString(line.original), changed);
    auto* copy = cell(this, QString::fromStdString(line.copy), changed);
    for (auto* text : {original, copy})
        AccessibleElement::unheard(text);
    grid->addWidget(original, row, 1);
    grid->addWidget(copy, row, 2);
}

// The symbol and the words are the table's own children, where the table's reading leaves the
// symbol out.
QHBoxLayout* VideoFactsTable::note(const QString& text) {
    // Created without a parent; the constructor's addLayout hands it to the stack.
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    auto* symbol = new QLabel(this);
    const QColor colour = palette().color(QPalette::PlaceholderText);
    symbol->setPixmap(Symbols::pixmap("sun.max.fill", colour, 12));
    AccessibleElement::unheard(symbol);
    // Aligned to the top so that the symbol stays beside the first line when the words wrap.
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* words = secondary(cell(this, text, false));
    words->setWordWrap(true);
    words->setObjectName("hdrNote");
    row->addWidget(words, 1);
    return row;
}

}  // namespace veltrin
