#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace veltrin {

// A choice of one among a few options shown side by side as segments, the chosen one filled with
// the highlight so that it stands out from the others in any palette, heard by a screen reader
// as one picker: its name, and the option chosen as its value. It is one stop of the Tab order,
// with a ring round it while it has the focus; the arrow keys choose the next or the previous
// option, from the last round to the first, as in a group of radio buttons, and keep every arrow
// for themselves, as the picker keeps Space; a click chooses the segment clicked. `chosen` tells
// each choice the user made; setCurrent() shows one without it. Main thread only.
class SegmentedPicker : public QWidget {
    Q_OBJECT

  public:
    SegmentedPicker(const QString& name, const QStringList& options, QWidget* parent = nullptr);

    int current() const;
    QString currentText() const;
    void setCurrent(int index);
    // The segment of option `index`, for tests: a click on it chooses it.
    QAbstractButton* segment(int index) const;

  signals:
    void chosen(int index);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Gives the segments their look in the picker's palette.
    void restyle();
    // Chooses `index` as the user did: shows it, tells it, and takes the focus.
    void choose(int index);

    QStringList options_;
    QButtonGroup* segments_;
};

}  // namespace veltrin
