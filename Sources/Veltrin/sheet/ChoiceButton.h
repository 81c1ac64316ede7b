#pragma once

#include <QAbstractButton>

#include "VeltrinCore/queue/rows/PreviewChoices.h"

class QLabel;

namespace veltrin {

// One copy on offer in the preview sheet: its title over its size and saving, on a rounded
// tile tinted with the accent while its copy is the one shown. Disabled while the copy can be
// neither shown nor asked for; its help says what a press does. A press only emits `clicked`;
// the sheet acts on `choice()`. Main thread only.
class ChoiceButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit ChoiceButton(QWidget* parent = nullptr);

    void setChoice(const PreviewChoices::Choice& choice, bool shown);
    const PreviewChoices::Choice& choice() const { return choice_; }
    bool isShown() const { return shown_; }
    QLabel* title() const { return title_; }
    QLabel* size() const { return size_; }
    QLabel* saving() const { return saving_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PreviewChoices::Choice choice_{};
    bool shown_ = false;
    QLabel* title_;
    QLabel* size_;
    QLabel* saving_;
};

}  // namespace veltrin
