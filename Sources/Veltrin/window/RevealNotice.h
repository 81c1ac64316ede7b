#pragma once

#include <QLabel>
#include <filesystem>
#include <optional>

namespace veltrin {

// Says that a file is being shown in the file manager while the desktop has not yet answered,
// which can take seconds where no file manager answers: "Opening the folder of
// holiday-veltrin.jpg…", on a capsule centred over the bottom edge of its parent, which it
// follows as the parent is resized; a name too long for the parent is cut in the middle. Read
// out as a label with the whole sentence. Main thread only.
class RevealNotice : public QLabel {
  public:
    explicit RevealNotice(QWidget* parent);

    // Shows the notice for `file`, or hides it for none.
    void setFile(const std::optional<std::filesystem::path>& file);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    QString shownText() const;
};

}  // namespace veltrin
