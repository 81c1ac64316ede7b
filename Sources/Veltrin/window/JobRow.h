#pragma once

#include <QFrame>
#include <functional>
#include <optional>
#include <string>

#include "Veltrin/window/RowTag.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace veltrin {

class DragsCopy;
class RowProgress;
class FileThumbnail;
class ThumbnailService;
class WindowQueue;

// One job of the list: its picture and name, its sentence, the copy's size and saving or a
// short tag, its progress while it runs and the actions its state allows, with a context menu
// and keys while it has focus. Every text comes from the row presentation and speech of the
// core; every action is a call on the queue by the job's identifier. The window makes one per
// job and updates it in place; the row keeps no state of its own but the pointer's hover and
// the state its held Delete key began on. Main thread only.
class JobRow : public QFrame {
    Q_OBJECT

  public:
    JobRow(const Job& job, WindowQueue& queue, ThumbnailService* thumbnails,
           QWidget* parent = nullptr);

    const Job& job() const { return job_; }
    // Shows the job as the list now holds it.
    void update(const Job& job);
    // Whether the window's focus value names this row: it draws the focus and shows its remove
    // button. The keyboard focus itself is the list's to give.
    void setFocused(bool focused);
    bool isFocused() const { return focused_; }
    // Whether the pointer is over the row: set as the pointer comes and goes, and by the list
    // when the rows moved under a pointer that did not.
    void setHovering(bool hovering);
    bool isHovering() const { return hovering_; }
    // The context menu for the row's current state (the caller owns it).
    QMenu* makeContextMenu();
    // The row's two named actions, for its accessibility.
    void removeOrCancel();
    void showOriginal();
    // Where a save of the chosen copy writes, or nothing.
    std::optional<SaveTarget> savesAs() const;

    // Controls, for the window's tests and its accessibility.
    QPushButton* previewButton() const { return preview_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* showButton() const { return show_; }
    QToolButton* removeButton() const { return remove_; }
    RowProgress* progressBar() const { return progress_; }
    QLabel* sizeLabel() const { return size_; }
    QLabel* savingLabel() const { return saving_; }
    QLabel* detailLabel() const { return detail_; }
    RowTag* tagLabel() const { return tag_; }
    FileThumbnail* thumbnail() const { return thumbnail_; }
    DragsCopy* dragsCopy() const { return drags_; }

  signals:
    // Up, Down, Page Up, Page Down, Home or End: the focus is to move among the rows.
    void focusMoveAsked(int qtKey);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QLayout* makeTexts();
    QLayout* makeResult();
    QLayout* makeActions();
    void showTexts();
    void showResult();
    void showActions();
    void showRemove();
    void openPreview();
    // The Save control: saves, or stops the check of the original Save is making.
    void saveOrStopChecking();
    void takeShareOffer();
    bool removeKey(const QKeyEvent& event);

    Job job_;
    WindowQueue& queue_;
    bool focused_ = false;
    bool hovering_ = false;
    // Whether the row's state offers the remove button (shown under the pointer or with focus).
    bool removable_ = false;
    std::optional<JobState> heldDeleteBeganOn_;

    FileThumbnail* thumbnail_ = nullptr;
    DragsCopy* drags_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* shareOffer_ = nullptr;
    QWidget* resultColumn_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* saving_ = nullptr;
    RowTag* tag_ = nullptr;
    RowProgress* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* preview_ = nullptr;
    QPushButton* save_ = nullptr;
    QToolButton* remove_ = nullptr;
};

}  // namespace veltrin
