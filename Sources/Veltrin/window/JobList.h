#pragma once

#include <QScrollArea>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "VeltrinCore/base/UUID.h"

class QPushButton;
class QTimer;
class QVBoxLayout;

namespace veltrin {

class JobRow;
class ThumbnailService;
class WindowQueue;

// The scrolling list of rows, one per job in list order, keyed by the job's identifier so a
// change of one job updates its row in place, and "Add Files…" after the last row. The focused
// row is the one holding the keyboard focus, on itself or on one of its buttons; the list itself
// never holds it. Keeps that focus on a row sane as rows come and go and moves it on the arrow,
// Page and Home and End keys, scrolls to rows as they are added, and keeps the rows' hover look
// with the pointer when the rows move under it. Whenever the list is laid out again (rows added,
// removed or changed, the view resized or shown again after a sheet) the view starts at a row's top
// edge, so no row rests half under the status line; a view at the end of the list stays at its end,
// so that the last row and "Add Files…" show whole. The scroll bar shows only while the rows do not
// fit. Main thread only.
class JobList : public QScrollArea {
    Q_OBJECT

  public:
    JobList(WindowQueue& queue, ThumbnailService* thumbnails, QWidget* parent = nullptr);

    // Brings the rows in line with the queue's list; gives the rows added, in list order.
    std::vector<UUID> refresh();
    void setMayAddFiles(bool may);

    std::optional<UUID> focused() const { return focused_; }
    // Focuses the row of `job` and scrolls it into view.
    void setFocused(std::optional<UUID> job);
    void moveFocus(int offset);
    // Up and Down move the focus a row, Page Up and Page Down as many rows as the view shows,
    // Home and End to the first and the last row.
    void moveFocusByKey(int qtKey);
    // Gives the keyboard focus to the focused row, or the first row when none is focused;
    // whether there was a row to take it.
    bool takeFocus();
    JobRow* row(const UUID& job) const;
    std::vector<JobRow*> rows() const;
    QPushButton* addFiles() const { return addFiles_; }

  signals:
    void filesWanted();
    void focusChanged(std::optional<veltrin::UUID> job);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    std::vector<UUID> ids() const;
    // The identifiers in `after` but not in `before`, in list order.
    static std::vector<UUID> addedRows(const std::vector<UUID>& before,
                                       const std::vector<UUID>& after);
    // Runs `settled` on the next turn of the event loop, once the rows have their places.
    void onceLaidOut(std::function<void()> settled);
    // Gives the rows their places now rather than on a later turn of the loop.
    void layOutNow();
    // Every change of the list's layout comes here: the view is put on a row (settleOnRow) once
    // the rows have their places, however many changes came in one turn of the loop.
    void layoutChanged();
    // A view that starts partway into a row scrolls up to that row's top edge; a view at the
    // end stays at the end.
    void settleOnRow();
    // Marks `job` as the focused row without moving the view; a row newly marked takes the
    // keyboard focus unless it holds it already.
    void markFocused(std::optional<UUID> job);
    void giveFocus(JobRow& marked);
    // The focused row follows the keyboard focus in the list's window: the row holding it, or
    // none once another control there has it. A focus gone to another window or to the menu
    // bar, or moved while the list is hidden, leaves it be. A row the keyboard comes to is
    // scrolled into view, unless a click brought it there.
    void followFocus(QWidget* now);
    JobRow* rowHolding(const QWidget* widget) const;
    // The row Shift+Tab from `from` enters, at its last control: the remove button, which shows
    // only while its row is the focused one, shows first.
    void showRemoveBefore(const QWidget* from);
    // Scrolls "Add Files…", which has the focus, into view: the end of the list.
    void revealAddFiles();
    // The row `qtKey` moves the focus to from the focused row, a page being the rows the view
    // shows.
    std::optional<UUID> rowForKey(int qtKey) const;
    std::optional<UUID> pageFrom(bool down) const;
    // Scrolls the focused row into view, the view starting at a row's top edge.
    void revealFocused();
    // Scrolls the list to the rows of `jobs` (in list order) once they have their places, so
    // files added to a long list are seen arriving: as many as fit, the first of them always.
    void revealOnceLaidOut(std::vector<UUID> jobs);
    // The keys act on what the user sees: a focus on a row or on "Add Files…" that the view has
    // just left for rows added goes to the first of them, the files the user last added, which a
    // screen reader then names. A focus still in view, or outside the list, stays.
    void keepFocusInView(const UUID& firstAdded);
    // Whether `placed`, a row or "Add Files…", shows whole in the view.
    bool showsWhole(const QWidget& placed) const;
    // The pointer comes and goes only as it moves: rows that moved under a still pointer hear
    // nothing, so their hover follows where the pointer is once the rows have their places.
    void hoverWherePointerIs();

    // The scroll offset that shows the rows from `first` to `last` as far as they fit, starting
    // at a row's top edge so that no row is cut by the top of the list.
    int revealingOffset(const UUID& first, const UUID& last) const;

    WindowQueue& queue_;
    ThumbnailService* thumbnails_;
    QVBoxLayout* layout_ = nullptr;
    QPushButton* addFiles_ = nullptr;
    std::map<UUID, JobRow*> rows_;
    std::vector<UUID> shown_;
    std::optional<UUID> focused_;
    QTimer* hoverCheck_ = nullptr;
    QTimer* settle_ = nullptr;
    // Whether the view was last left at the end of a list that scrolls, and where it was.
    bool atEnd_ = false;
    int lastOffset_ = 0;
};

}  // namespace veltrin
