#pragma once

#include <QWidget>

#include "VeltrinCore/preview/VideoFactsComparison.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;

namespace veltrin {

// The original's facts against the share copy's: a header row, one row per line (label,
// original, copy; the copy's text bold where the two differ) and, under the grid, the HDR note
// when there is one. Assistive technology hears each row once, as one sentence. Main thread
// only.
class VideoFactsTable : public QWidget {
    Q_OBJECT

  public:
    explicit VideoFactsTable(const VideoFactsComparison& comparison, QWidget* parent = nullptr);

    // "Picture: original 4K · 3840 × 2160, share copy 1080p · 1920 × 1080, changed".
    static QString spokenLine(const VideoFactsComparison::Line& line);

  private:
    void addLine(QGridLayout* grid, int row, const VideoFactsComparison::Line& line);
    QHBoxLayout* note(const QString& text);
};

}  // namespace veltrin
