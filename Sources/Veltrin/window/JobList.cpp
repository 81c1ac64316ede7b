#include "Veltrin/window/JobList.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QApplication>
#include <QCursor>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Veltrin/base/AccessibleElement.h"
#include "Veltrin/base/Symbols.h"
#include "Veltrin/base/TextColours.h"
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
    // The rows and "Add Files…" take the keyboard focus; the list itself, unnamed and shown by
    // nothing, never does.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // A link in the accent, made legible on the list in a dark palette too.
    const auto link = TextColours::legible(Brand::accent(), Brand::rowBackgrounds(palette()));
    addFiles_ = new QPushButton(Symbols::icon("plus.circle", link, 16), "Add Files…", content);
    addFiles_->setFlat(true);
    addFiles_->setFocusPolicy(Qt::TabFocus);
    // Its focus is drawn round it (FocusFrame), not as a line inside it.
    addFiles_->setStyleSheet(QString("QPushButton { color: %1; text-align: left; border: none; "
                                     "outline: none; padding: 12px 16px; }")
                                 .arg(link.name()));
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
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { followFocus(now); });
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

std::vector<UUID> JobList::refresh() {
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
            connect(row, &JobRow::focusMoveAsked, this, &JobList::moveFocusByKey);
        }
        kept.emplace(job.id, row);
    }
    auto gone = std::exchange(rows_, std::move(kept));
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
    // it. The row taking over the focus of one that went has it before that one hides, which
    // would hand it to whatever comes next.
    const bool moved = focus != focused_;
    markFocused(focus);
    if (moved)
        revealFocused();
    // Removed rows may be in the middle of their own key or click handler: they go later.
    for (auto& [id, row] : gone) {
        row->hide();
        row->deleteLater();
    }
    if (!added.empty())
        revealOnceLaidOut(added);
    return added;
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
        if (!row(jobs.front()) || !row(jobs.back()))
            return;
        verticalScrollBar()->setValue(revealingOffset(jobs.front(), jobs.back()));
        keepFocusInView(jobs.front());
    });
}

void JobList::keepFocusInView(const UUID& firstAdded) {
    const QWidget* holder = window()->focusWidget();
    const QWidget* inList = focused_ ? row(*focused_) : nullptr;
    if (inList == nullptr && holder == addFiles_)
        inList = addFiles_;
    if (inList != nullptr && !showsWhole(*inList))
        setFocused(firstAdded);
}

bool JobList::showsWhole(const QWidget& placed) const {
    const int top = verticalScrollBar()->value();
    return placed.y() >= top && placed.geometry().bottom() < top + viewport()->height();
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
    if (!changed)
        return;
    if (auto* marked = job ? row(*job) : nullptr)
        giveFocus(*marked);
    emit focusChanged(job);
}

// A row just added shows only on the layout's next turn, and Qt's focus for a row not yet shown
// is lost when its window is not active: the row takes it again once it shows.
void JobList::giveFocus(JobRow& marked) {
    if (rowHolding(window()->focusWidget()) == &marked)
        return;
    marked.setFocus(Qt::OtherFocusReason);
    if (marked.isVisible())
        return;
    QTimer::singleShot(0, &marked, [this, marked = &marked] {
        if (focused_ == marked->job().id && marked->isVisible())
            giveFocus(*marked);
    });
}

void JobList::followFocus(QWidget* now) {
    // Under the preview sheet the rows hide, and the focus Qt hands on meanwhile is no choice.
    if (now == nullptr || now->window() != window() || !isVisible())
        return;
    // The menu bar holds the keyboard only while it is walked by keys (Alt, a menu's
    // Alt+letter) and then gives it back: the menus act on the row the user left.
    if (qobject_cast<const QMenuBar*>(now) != nullptr)
        return;
    if (const auto* holder = rowHolding(now)) {
        // The keyboard coming back to its row, from an alert or a sheet that closed, shows the row
        // whole: it may have grown past the list's edge meanwhile. A click leaves the view where
        // it was pressed.
        if (holder->job().id != focused_)
            setFocused(holder->job().id);
        else if (QApplication::mouseButtons() == Qt::NoButton)
            revealFocused();
        return;
    }
    markFocused(std::nullopt);
    if (now == addFiles_)
        revealAddFiles();
}

JobRow* JobList::rowHolding(const QWidget* widget) const {
    for (const auto& [id, each] : rows_)
        if (widget != nullptr && (widget == each || each->isAncestorOf(widget)))
            return each;
    return nullptr;
}

// Not QScrollArea's own, which scrolls to leave a margin round the control with the focus: the
// view rests on a row's top edge, and followFocus() shows the row or "Add Files…".
bool JobList::focusNextPrevChild(bool next) {
    if (!next)
        showRemoveBefore(QApplication::focusWidget());
    return QWidget::focusNextPrevChild(next);
}

void JobList::showRemoveBefore(const QWidget* from) {
    auto at = std::find_if(shown_.begin(), shown_.end(),
                           [&](const UUID& id) { return rows_.at(id) == from; });
    if (from != addFiles_ && at == shown_.end())
        return;
    if (at != shown_.begin())
        rows_.at(*std::prev(at))->setFocused(true);
}

void JobList::revealAddFiles() {
    auto* scroll = verticalScrollBar();
    const auto placed = addFiles_->geometry();
    if (placed.bottom() >= scroll->value() + viewport()->height())
        scroll->setValue(scroll->maximum());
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

bool JobList::takeFocus() {
    auto taking = focused_ && rows_.count(*focused_) ? focused_ : std::nullopt;
    if (!taking && !shown_.empty())
        taking = shown_.front();
    if (!taking)
        return false;
    setFocused(taking);
    rows_.at(*taking)->setFocus(Qt::OtherFocusReason);
    return true;
}

void JobList::moveFocus(int offset) {
    setFocused(RowFocus::moved(ids(), focused_, offset));
}

void JobList::moveFocusByKey(int qtKey) {
    if (const auto target = rowForKey(qtKey))
        setFocused(target);
}

std::optional<UUID> JobList::rowForKey(int qtKey) const {
    const auto listed = ids();
    if (listed.empty())
        return std::nullopt;
    switch (qtKey) {
        case Qt::Key_Up:
            return RowFocus::moved(listed, focused_, -1);
        case Qt::Key_Down:
            return RowFocus::moved(listed, focused_, 1);
        case Qt::Key_Home:
            return listed.front();
        case Qt::Key_End:
            return listed.back();
        default:
            return pageFrom(qtKey == Qt::Key_PageDown);
    }
}

// The last row that shows whole in a view starting (down) or ending (up) at the focused row, or
// the next row when that is the focused row itself.
std::optional<UUID> JobList::pageFrom(bool down) const {
    const auto all = rows();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const JobRow* each) { return each->job().id == focused_; });
    if (found == all.end())
        return all.front()->job().id;
    const auto at = found - all.begin();
    const auto& from = **found;
    const int step = down ? 1 : -1;
    auto target = at;
    for (auto index = at + step; index >= 0 && index < std::ssize(all); index += step) {
        const auto& each = *all[std::size_t(index)];
        const int span = down ? each.geometry().bottom() + 1 - from.y()
                              : from.geometry().bottom() + 1 - each.y();
        if (span > viewport()->height())
            break;
        target = index;
    }
    if (target == at)
        target = std::clamp<std::ptrdiff_t>(at + step, 0, std::ssize(all) - 1);
    return all[std::size_t(target)]->job().id;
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
