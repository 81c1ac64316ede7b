#pragma once

#include <QWidget>

namespace veltrin {

// "veltrin." in the header: the word in the text colour, the dot in the brand's dot colour,
// bold at `size` points with the letters drawn closer together. Read out as the heading
// "Veltrin".
class Wordmark : public QWidget {
    Q_OBJECT

  public:
    explicit Wordmark(double size, QWidget* parent = nullptr);

    QFont wordFont() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double size_;
};

}  // namespace veltrin
