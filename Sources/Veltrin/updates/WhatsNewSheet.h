#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "VeltrinCore/updates/WhatsNew.h"

class QVBoxLayout;

namespace veltrin {

class DozMoment;

// The release-notes sheet: a title, then per version its highlights and, folded away, its
// smaller changes; "Continue" accepts it. The notes are plain text, never markup.
class WhatsNewSheet : public QDialog {
    Q_OBJECT

  public:
    WhatsNewSheet(const std::string& version, const std::vector<WhatsNewVersion>& versions,
                  QWidget* parent = nullptr);

    // The mascot in the header.
    DozMoment* mascot() const { return mascot_; }

  private:
    QWidget* makeHeader(const std::string& version);
    QWidget* makeNotes(const std::vector<WhatsNewVersion>& versions);
    QWidget* makeVersion(const WhatsNewVersion& version, bool withHeading, QWidget* parent);
    QWidget* makeHighlight(const ReleaseNote::Highlight& highlight, QWidget* parent);
    QWidget* makeSmaller(const std::vector<std::string>& changes, QWidget* parent);
    QWidget* makeFooter();

    DozMoment* mascot_ = nullptr;
};

}  // namespace veltrin
