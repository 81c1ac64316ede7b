#pragma once

#include <QString>
#include <QWidget>

#include <filesystem>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedLayout;

namespace veltrin {

class ComparisonView;

// The preview sheet's comparison area: one of the still comparison, the video comparison, a
// placeholder (the photo symbol over a sentence) or an indeterminate progress indicator. The
// still comparison lives as long as the area; a video comparison lives while the same copy is
// shown. Main thread only.
class PreviewArea : public QWidget {
    Q_OBJECT

  public:
    explicit PreviewArea(QWidget* parent = nullptr);

    void showComparison();
    // The video comparison of `copy`, made anew when the copy differs from the one shown.
    void showVideo(const std::filesystem::path& original, const std::filesystem::path& copy);
    void showPlaceholder(const QString& sentence);
    void showProgress();

    ComparisonView* comparison() const { return comparison_; }
    // The video comparison while one is made, else nothing.
    QWidget* video() const { return video_; }
    QLabel* sentence() const { return sentence_; }
    QProgressBar* progress() const { return progress_; }
    // The page on show: the comparison, the video, the placeholder or the progress indicator.
    QWidget* current() const;

  private:
    QWidget* makePlaceholder();
    void dropVideo();

    QStackedLayout* stack_;
    ComparisonView* comparison_;
    QLabel* sentence_ = nullptr;  // made with the placeholder
    QWidget* placeholder_;
    QProgressBar* progress_;
    QWidget* video_ = nullptr;
    std::optional<std::filesystem::path> videoCopy_;
};

}  // namespace veltrin
