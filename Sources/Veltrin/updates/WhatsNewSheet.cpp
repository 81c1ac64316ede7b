/*
 * Builds the release-notes dialog entirely in its constructor: a fixed-width column of header,
 * scrolling notes, divider and footer, each made by its own helper. The notes nest step by step,
 * from the scroll area to a group per version to its highlight rows and folded list of smaller
 * changes, and each helper returns a widget that its caller places in a layout. Qt's parent
 * ownership frees them with the dialog. Afterwards the code here reacts to two things: a fold
 * toggle, which shows or hides its list, and Continue, which accepts the dialog.
 */
#include "Veltrin/updates/WhatsNewSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/mascot/DozMoment.h"
#include "Veltrin/updates/SheetParts.h"

namespace veltrin {

namespace {

using SheetParts::column;
using SheetParts::plainLabel;
using SheetParts::secondaryLabel;

// The application's accent colour, sRGB 0.14, 0.34, 0.8.
const QColor accent(0x24, 0x57, 0xcc);

// A marker beside a line of text, aligned with its first line.
QWidget* markedRow(QLabel* marker, QWidget* body, int spacing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Top alignment keeps the marker beside the first line when the body grows taller, and the
    // stretch of 1 gives the body the width the marker leaves.
    layout->addWidget(marker, 0, Qt::AlignTop);
    layout->addWidget(body, 1);
    return row;
}

}  // namespace

WhatsNewSheet::WhatsNewSheet(const std::string& version,
                             const std::vector<WhatsNewVersion>& versions, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromStdString(WhatsNew::title(version)));
    setFixedWidth(520);
    auto* layout = column(this, 0);
    layout->addWidget(makeHeader(version));
    layout->addWidget(makeNotes(versions));
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    layout->addWidget(makeFooter());
}

QWidget* WhatsNewSheet::makeHeader(const std::string& version) {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 22, 22, 14);
    row->setSpacing(10);
    mascot_ = SheetParts::mascotMoment(header, DozGesture::peek, true);
    row->addWidget(mascot_);
    auto* title =
        plainLabel(WhatsNew::title(version), "font-size: 15pt; font-weight: 600;", header);
    title->setObjectName("title");
    title->setAccessibleName(title->text());
    row->addWidget(title, 1);
    return header;
}

QWidget* WhatsNewSheet::makeNotes(const std::vector<WhatsNewVersion>& versions) {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(440);
    // A stop of Tab's, from which the arrow and Page keys scroll the notes: named for it.
    scroll->setAccessibleName("Release notes");
    auto* content = new QWidget(scroll);
    auto* layout = column(content, 22);
    layout->setContentsMargins(22, 0, 22, 18);
    // With no versions this note stands in for the groups, as the loop below then adds nothing.
    if (versions.empty())
        layout->addWidget(secondaryLabel(WhatsNew::emptyNote, "", content));
    // Headings serve to tell several versions apart: with one version `withHeading` is false, with
    // two or more each group gets its own.
    for (const auto& version : versions)
        layout->addWidget(makeVersion(version, versions.size() >= 2, content));
    // Takes up spare height so that the groups stay together at the top.
    layout->addStretch(1);
    scroll->setWidget(content);
    // Measured once the rows are in, since the hint comes from them. Notes 200 pixels high get a
    // minimum of 200; at 900 the minimum is 440, equal to the maximum set above, so the area stays
    // 440 high and scrolls.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 440));
    return scroll;
}

QWidget* WhatsNewSheet::makeVersion(const WhatsNewVersion& version, bool withHeading,
                                    QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* layout = column(group, 14);
    if (withHeading) {
        auto* heading = secondaryLabel("Veltrin " + version.version, "font-weight: 600;", group);
        heading->setObjectName("versionHeading");
        layout->addWidget(heading);
    }
    for (const auto& highlight : version.highlights)
        layout->addWidget(makeHighlight(highlight, group));
    if (!version.smaller.empty())
        layout->addWidget(makeSmaller(version.smaller, group));
    return group;
}

QWidget* WhatsNewSheet::makeHighlight(const ReleaseNote::Highlight& highlight, QWidget* parent) {
    auto* text = new QWidget(parent);
    auto* lines = column(text, 3);
    lines->addWidget(plainLabel(highlight.title, "font-weight: 600;", text));
    lines->addWidget(secondaryLabel(highlight.detail, "", text));
    auto* star = plainLabel("★", "", parent);
    SheetParts::tint(star, accent);
    auto* row = markedRow(star, text, 10, parent);
    row->setObjectName("highlight");
    // Gives assistive tools the row as one text: title "Faster" and detail "Opens at once" become
    // "Faster. Opens at once".
    row->setAccessibleName(QString::fromStdString(highlight.title + ". " + highlight.detail));
    return row;
}

QWidget* WhatsNewSheet::makeSmaller(const std::vector<std::string>& changes, QWidget* parent) {
    auto* group = new QWidget(parent);
    group->setObjectName("smaller");
    auto* layout = column(group, 0);
    auto* toggle = new QToolButton(group);
    toggle->setObjectName("smallerToggle");
    toggle->setText(buttonTitle(WhatsNew::smallerHeading));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    layout->addWidget(toggle);
    auto* list = new QWidget(group);
    auto* rows = column(list, 6);
    rows->setContentsMargins(4, 6, 0, 0);
    for (const auto& change : changes) {
        auto* bullet = secondaryLabel("•", "", list);
        rows->addWidget(markedRow(bullet, secondaryLabel(change, "", list), 6, list));
    }
    // Starts folded, matching the unchecked toggle and its right arrow; the handler below keeps
    // the three in step.
    list->setVisible(false);
    layout->addWidget(list);
    // `list` is the context object, so the connection ends with it and the lambda cannot run on a
    // deleted list.
    connect(toggle, &QToolButton::toggled, list, [toggle, list](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        list->setVisible(open);
    });
    return group;
}

QWidget* WhatsNewSheet::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    row->addStretch(1);
    auto* button = new QPushButton("Continue", footer);
    button->setObjectName("continue");
    // As the default button it answers the Enter key.
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(button);
    return footer;
}

}  // namespace veltrin
