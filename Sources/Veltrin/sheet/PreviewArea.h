#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QStackedLayout;

namespace veltrin {

class ComparisonView;
class RowProgress;
class VideoComparisonView;

// The preview sheet's comparison area: one of the still comparison, the video comparison, a
// placeholder (the photo symbol over a sentence) or a progress indicator under a sentence saying
// what is on its way: a pair loading, or a copy being made. The
// still comparison lives as long as the area; a video comparison lives while the same copy is
// shown.
//
// The area is a stop of the keyboard of its own, the one the sheet opens on: it keeps no key,
// so the comparison's keys work from it as its hint says (Space plays a video, the arrows step
// its frames or turn a PDF's pages), Return saves and Escape closes. It is named "Comparison"
// while it compares, with the hint as its description, and by its sentence otherwise; a ring
// round it shows its focus. A click on the video gives it the focus. Main thread only.
class PreviewArea : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewArea(QWidget* parent = nullptr);

    void showComparison();
    // The video comparison of `copy`, made anew when the copy differs from the one shown.
    void showVideo(const std::filesystem::path& original, const std::filesystem::path& copy);
    void showPlaceholder(const QString& sentence);
    // What is on its way, a pair or a copy: the sentence over a bar of how far it is, or one
    // that only moves while that is not known or nothing is done yet; the sentence is also the
    // bar's name.
    void showMaking(const QString& sentence, std::optional<double> fraction);
    // Whether a comparison (still or video) is on show, rather than a placeholder or progress.
    bool comparesNow() const;
    // How to use the comparison on show: the description it is heard with.
    void setHint(const QString& hint);

    ComparisonView* comparison() const { return comparison_; }
    // The video comparison while one is made, else nothing.
    VideoComparisonView* video() const { return video_; }
    QLabel* sentence() const { return sentence_; }
    RowProgress* progress() const { return progress_; }
    // The sentence above the progress indicator: what is on its way (a copy, or the pictures).
    QLabel* making() const { return making_; }
    // The page on show: the comparison, the video, the placeholder or the progress indicator.
    QWidget* current() const;

  signals:
    // The video comparison's hint changed with its layout or zoom.
    void videoHintChanged();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showPage(QWidget* page, const QString& name);
    QWidget* makePlaceholder();
    QWidget* makeProgress();
    void dropVideo();

    QStackedLayout* stack_;
    ComparisonView* comparison_;
    QLabel* sentence_ = nullptr;  // made with the placeholder
    QWidget* placeholder_;
    QLabel* making_ = nullptr;  // made with the progress page
    RowProgress* progress_ = nullptr;
    QWidget* progressPage_;
    VideoComparisonView* video_ = nullptr;
    std::optional<std::filesystem::path> videoCopy_;
    QWidget* ring_;
};

}  // namespace veltrin
