#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/PreviewSlot.h"
#include "VeltrinCore/domain/SourceCheck.h"
#include "VeltrinCore/preview/PreviewComparison.h"
#include "VeltrinCore/queue/rows/PreviewChoices.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QBoxLayout;
class QHBoxLayout;

namespace veltrin {

class ChoiceButton;
class ElidedLabel;
class PairLoader;
class PreviewArea;
class WindowQueue;

// The sheet in which the user compares one job's original with one of its copies before
// saving: the file name, the comparison area, a page stepper for a PDF of several pages, one
// button per copy on offer, the copy's note, the usage caption with the name Save writes, and
// Done and Save. What is offered, shown and saved comes from PreviewChoices of the queue's job;
// choosing, asking for an alternative and saving are the queue's. Files are only read.
//
// The still pair loads off the main thread when the shown copy or the PDF page changes, and
// only then; the pair on screen stays until the new one replaces it. A job that leaves the list
// leaves the sheet showing "/" and nothing to compare.
//
// Done and Escape reject the sheet, a Save that saved accepts it; the presenter clears the
// queue's preview when it finishes. The sheet opens with the keyboard focus on the comparison
// area, from which the hint's keys work and Return saves; Tab walks its controls in the order
// they are laid out. The queue must outlive the sheet. Main thread only.
class PreviewSheet : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* nothingToCompare = "Nothing to compare yet. Pick an option below.";

    PreviewSheet(const UUID& jobID, WindowQueue& queue, QWidget* parent = nullptr);
    ~PreviewSheet() override;

    const PreviewComparison& comparison() const { return comparison_; }
    const std::optional<PreviewSlot>& requested() const { return requested_; }
    const PairLoader& loader() const { return *loader_; }
    PreviewArea* area() const { return area_; }
    ElidedLabel* headline() const { return headline_; }
    const std::vector<ChoiceButton*>& choiceButtons() const { return choices_; }
    QWidget* pageRow() const { return pageRow_; }
    QToolButton* previousPage() const { return previous_; }
    QToolButton* nextPage() const { return next_; }
    QLabel* pageLabel() const { return pageLabel_; }
    QProgressBar* pageLoading() const { return pageLoading_; }
    QWidget* note() const { return note_; }
    QLabel* noteText() const { return noteText_; }
    QLabel* caption() const { return caption_; }
    ElidedLabel* savesAs() const { return savesAs_; }
    // The line of the caption and the saved name: one row, or two when they do not fit in one.
    QBoxLayout* captionRow() const { return captionRow_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* saveButton() const { return save_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // What the pair on show was loaded for: a change of either loads anew.
    struct LoadKey {
        std::optional<PreviewSlot> showing;
        int page = 0;
        bool operator==(const LoadKey&) const = default;
    };

    QWidget* makePageRow();
    QWidget* makeChoiceRow();
    QWidget* makeNote();
    QBoxLayout* makeCaptionRow();
    void fitCaptionRow();
    QHBoxLayout* makeButtonRow();

    Job job() const;
    void refresh();
    void load(const Job& job, const PreviewChoices& choices, bool video);
    void render();
    // `original` is the verdict on the job's original as a look finds it now (SourceCheck).
    void renderArea(const Job& job, const PreviewChoices& choices,
                    const std::optional<Candidate>& video, SourceCheck::Verdict original);
    // What the original's side says while the pair on show lacks it: that it loads, or, once
    // that has lasted as long as a row waits or the queue found it so, that its disk or share
    // isn't answering. Empty while the pair is whole.
    QString originalNote(SourceCheck::Verdict original) const;
    void renderPages();
    void renderChoices(const PreviewChoices& choices);
    // Save and the name it writes show only while Save would save the shown copy; otherwise the
    // note says why not.
    void renderTexts(const Job& job, const PreviewChoices& choices, bool video,
                     SourceCheck::Verdict original);
    void setComparison(const PreviewComparison& comparison);
    void pagesCounted(int count);
    void pick(const PreviewChoices::Choice& choice);
    void save();
    // Lays the Tab order out again when a video comparison or a copy's button came or went.
    void orderTabs();

    UUID jobID_;
    WindowQueue& queue_;
    PreviewComparison comparison_;
    std::optional<PreviewSlot> requested_;
    std::optional<PreviewSlot> shown_;
    std::optional<LoadKey> loadKey_;
    // Where the job's original stood at the last refresh, as the queue last looked.
    SourceStanding standing_ = SourceStanding::asRead;
    bool opened_ = false;
    PairLoader* loader_;
    ElidedLabel* headline_ = nullptr;
    PreviewArea* area_ = nullptr;
    QWidget* pageRow_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QProgressBar* pageLoading_ = nullptr;
    QWidget* choiceRow_ = nullptr;
    QHBoxLayout* choiceLayout_ = nullptr;
    std::vector<ChoiceButton*> choices_;
    QWidget* note_ = nullptr;
    QLabel* noteText_ = nullptr;
    QBoxLayout* captionRow_ = nullptr;
    QLabel* caption_ = nullptr;
    ElidedLabel* savesAs_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* save_ = nullptr;
    // What the Tab order was last laid out with: the video comparison and the copies' buttons.
    QPointer<QWidget> orderedVideo_;
    std::size_t orderedChoices_ = 0;
};

}  // namespace veltrin
