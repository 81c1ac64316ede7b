#include "Veltrin/window/JobList.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Veltrin/base/AccessibleElement.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/window/Brand.h"
#include "Veltrin/window/JobRow.h"
#include "Veltrin/window/WindowQueue.h"
#include "VeltrinCore/queue/rows/RowFocus.h"

namespace veltrin {

JobList::JobList(WindowQueue& queue, ThumbnailService* thumbnails, QWidget* parent)
    : QScrollArea(parent), queue_(queue), thumbnails_(thumbnails) {
    // Qt's own interface of a scroll area counts only the scroll bars on screen and fetches a
    // child by an index it never checks: a screen reader that counted the list's children just
    // before the list was covered or emptied brought the program down. This one counts every
    // child and answers an index past them with nothing.
    AccessibleElementOf<JobList, QAccessible::Client>::install();
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    addFiles_ =
        new QPushButton(Symbols::icon("plus.circle", Brand::accent(), 16), "Add Files…", content);
    addFiles_->setFlat(true);
    addFiles_->setFocusPolicy(Qt::NoFocus);
    addFiles_->setStyleSheet(QString("QPushButton { color: %1; text-align: left; border: none; "
                                     "padding: 12px 16px; }")
                                 .arg(Brand::accent().name()));
    addFiles_->setToolTip("Or drop more files anywhere on this list (Ctrl+O)");
    connect(addFiles_, &QPushButton::clicked, this, &JobList::filesWanted);
    layout_->addWidget(addFiles_);
    layout_->addStretch();
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Rows move when the layout settles after a change and when the content scrolls.
    hoverCheck_ = new QTimer(this);
    hoverCheck_->setSingleShot(true);
    hoverCheck_->setInterval(0);
    connect(hoverCheck_, &QTimer::timeout, this, &JobList::hoverWherePointerIs);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(0);
    connect(settle_, &QTimer::timeout, this, [this] {
        layOutNow();
        settleOnRow();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A view pushed back by a shorter list (or a taller view, if only for a moment) is where
        // it was: at the end or not.
        const int most = verticalScrollBar()->maximum();
        if (lastOffset_ <= most)
            atEnd_ = most > 0 && value == most;
        lastOffset_ = value;
    });
    content->installEventFilter(this);
    viewport()->installEventFilter(this);
}

bool JobList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && (event->type() == QEvent::LayoutRequest ||
                                event->type() == QEvent::Move || event->type() == QEvent::Resize))
        hoverCheck_->start();
    // The rows grew, shrank or moved, or the view did: in a window resized, or with the scroll
    // bar come or gone.
    if ((watched == widget() || watched == viewport()) && event->type() == QEvent::Resize)
        layoutChanged();
    return QScrollArea::eventFilter(watched, event);
}

// Shown again after a sheet that hid the list, which kept its place meanwhile.
void JobList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    layoutChanged();
}

void JobList::hoverWherePointerIs() {
    const auto* under = QApplication::widgetAt(QCursor::pos());
    for (auto& [id, row] : rows_)
        row->setHovering(under != nullptr && (under == row || row->isAncestorOf(under)));
}

std::vector<UUID> JobList::ids() const {
    std::vector<UUID> made;
    for (const auto& job : queue_.jobs())
        made.push_back(job.id);
    return made;
}

void JobList::refresh() {
    const auto now = ids();
    const auto focus = RowFocus::afterChange(focused_, shown_, now);
    std::map<UUID, JobRow*> kept;
    bool restated = false;
    for (const auto& job : queue_.jobs()) {
        auto found = rows_.find(job.id);
        JobRow* row = found != rows_.end() ? found->second : nullptr;
        if (row) {
            rows_.erase(found);
            restated = restated || job.state != row->job().state;
            row->update(job);
        } else {
            row = new JobRow(job, queue_, thumbnails_, widget());
            connect(row, &JobRow::focusTaken, this, [this](UUID id) { setFocused(id); });
            connect(row, &JobRow::focusMoveAsked, this, &JobList::moveFocus);
        }
        kept.emplace(job.id, row);
    }
    // Removed rows may be in the middle of their own key or click handler: they go later.
    for (auto& [id, row] : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_ = std::move(kept);
    for (std::size_t index = 0; index < now.size(); ++index)
        layout_->insertWidget(int(index), rows_.at(now[index]));
    auto added = addedRows(shown_, now);
    // Running jobs refresh the list about twice a second without changing its rows: only rows
    // that came, went or changed state move the view.
    if (restated || now != shown_)
        layoutChanged();
    shown_ = now;
    // Running jobs refresh the list about twice a second: only a focus that moved to another
    // row brings the view to it, or the view could never stay where the user or an added row put
    // it.
    const bool moved = focus != focused_;
    markFocused(focus);
    if (moved)
        revealFocused();
    if (!added.empty())
        revealOnceLaidOut(std::move(added));
}

std::vector<UUID> JobList::addedRows(const std::vector<UUID>& before,
                                     const std::vector<UUID>& after) {
    std::vector<UUID> added;
    for (const auto& id : after)
        if (std::find(before.begin(), before.end(), id) == before.end())
            added.push_back(id);
    return added;
}

void JobList::onceLaidOut(std::function<void()> settled) {
    // A row inserted or changed now has no place yet: the layout settles on the next turn of
    // the loop.
    QTimer::singleShot(0, this, [this, settled = std::move(settled)] {
        layOutNow();
        settled();
    });
}

void JobList::layOutNow() {
    // The content only takes its new height once the scroll area has answered the layout's
    // request; before that the rows are squeezed and the new ones seem in view.
    widget()->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void JobList::layoutChanged() {
    settle_->start();
}

void JobList::revealOnceLaidOut(std::vector<UUID> jobs) {
    onceLaidOut([this, jobs = std::move(jobs)] {
        if (row(jobs.front()) && row(jobs.back()))
            verticalScrollBar()->setValue(revealingOffset(jobs.front(), jobs.back()));
    });
}

void JobList::settleOnRow() {
    auto* scroll = verticalScrollBar();
    if (atEnd_) {
        scroll->setValue(scroll->maximum());
        return;
    }
    const int offset = scroll->value();
    int start = 0;
    for (const auto* each : rows())
        if (each->y() <= offset)
            start = each->y();
    scroll->setValue(start);
}

int JobList::revealingOffset(const UUID& first, const UUID& last) const {
    const int most = std::min(verticalScrollBar()->maximum(), row(first)->y());
    const int least = row(last)->geometry().bottom() + 1 - viewport()->height();
    std::vector<int> tops;
    for (const auto* each : rows())
        tops.push_back(each->y());
    for (int top : tops)
        if (top >= least && top <= most)
            return top;
    // No row starts where the last added one would still show whole: its bottom padding goes
    // under the edge rather than a row under the status line.
    int chosen = 0;
    for (int top : tops)
        if (top <= std::min(least, most))
            chosen = top;
    return chosen;
}

void JobList::setMayAddFiles(bool may) {
    addFiles_->setEnabled(may);
}

void JobList::setFocused(std::optional<UUID> job) {
    markFocused(job);
    revealFocused();
}

void JobList::markFocused(std::optional<UUID> job) {
    const bool changed = focused_ != job;
    focused_ = job;
    for (auto& [id, row] : rows_)
        row->setFocused(job == id);
    if (changed)
        emit focusChanged(job);
}

void JobList::revealFocused() {
    if (!focused_ || !rows_.count(*focused_))
        return;
    const auto* shown = rows_.at(*focused_);
    auto* scroll = verticalScrollBar();
    if (shown->y() < scroll->value())
        scroll->setValue(shown->y());
    else if (shown->geometry().bottom() >= scroll->value() + viewport()->height())
        scroll->setValue(revealingOffset(*focused_, *focused_));
}

void JobList::takeFocus() {
    if (focused_ && rows_.count(*focused_))
        rows_.at(*focused_)->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void JobList::moveFocus(int offset) {
    setFocused(RowFocus::moved(ids(), focused_, offset));
}

JobRow* JobList::row(const UUID& job) const {
    const auto found = rows_.find(job);
    return found == rows_.end() ? nullptr : found->second;
}

std::vector<JobRow*> JobList::rows() const {
    std::vector<JobRow*> made;
    for (const auto& id : shown_)
        made.push_back(rows_.at(id));
    return made;
}

}  // namespace veltrin
