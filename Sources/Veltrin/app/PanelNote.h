#pragma once

#include <QLabel>

namespace veltrin {

// The note of a file panel, saying what went wrong or what the folder holds: a label read out
// as a notification, so that a screen reader speaks each note as it appears, wherever the
// keyboard is. Main thread only.
class PanelNote : public QLabel {
    Q_OBJECT

  public:
    explicit PanelNote(QWidget* parent = nullptr);

    // Shows `text` as a new note, heard even when it repeats the note shown before.
    void say(const QString& text);
};

}  // namespace veltrin
