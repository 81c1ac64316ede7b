#pragma once

#include <QColor>
#include <QLabel>

namespace veltrin {

// The short word a row shows instead of a copy's size, such as "Already small": the text in
// its tint (darkened or lightened as far as it must be to read well) on a capsule of the same
// tint, faint, as tall as one line of the text and no taller, so it reads as a label and never
// as a button. Main thread only.
class RowTag : public QLabel {
  public:
    explicit RowTag(QWidget* parent = nullptr);

    void setTag(const QString& text, const QColor& tint);
    const QColor& tint() const { return tint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill() const;

    QColor tint_;
};

}  // namespace veltrin
