#pragma once

#include <QLabel>
#include <QString>

namespace veltrin {

// A one-line plain-text label that, given less width than its text needs, draws the text cut
// with an ellipsis where `mode` says and carries the whole text as its tooltip; given enough,
// it draws the text whole and has no tooltip. Its preferred width is the whole text's, its
// least width a few characters, so a layout may squeeze it. Main thread only.
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as drawn now.
    QString shownText() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showWhole();

    Qt::TextElideMode mode_;
};

}  // namespace veltrin
