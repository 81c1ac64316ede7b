#include "Veltrin/shell/QuitQuestion.h"

#include <QPushButton>
#include <algorithm>
#include <vector>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/FocusReturn.h"
#include "Veltrin/window/WindowQueue.h"

namespace veltrin {

QuitQuestion::QuitQuestion(const QuitProtection& protection, WindowQueue* queue, QWidget* parent)
    : QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, parent),
      queue_(queue),
      prompt_(protection) {
    setWindowTitle(QString::fromStdString(prompt_.title));
    setText(QString::fromStdString(prompt_.title));
    keepWorking_ = addButton(buttonTitle(prompt_.keepWorkingTitle), QMessageBox::RejectRole);
    quit_ = addButton(QString(), QMessageBox::DestructiveRole);
    setDefaultButton(keepWorking_);
    setEscapeButton(keepWorking_);
    recount(protection);
    if (queue_)
        connect(queue_, &WindowQueue::changed, this, [this] { recount(queue_->quitProtection()); });
}

void QuitQuestion::recount(const QuitProtection& protection) {
    prompt_ = QuitPrompt(protection);
    setInformativeText(QString::fromStdString(prompt_.detail));
    quit_->setText(buttonTitle(prompt_.quitTitle));
    const bool adds = prompt_.saveAllTitle && !saveAll_;
    const bool removes = !prompt_.saveAllTitle && saveAll_;
    if (!adds && !removes)
        return;
    // Laying the buttons out again hides each for a moment, which hands the keyboard focus to
    // the next one, a quit button that Return would then press: the focus stays where it was,
    // or goes back to Keep Working with the button that had it.
    QAbstractButton* focused = qobject_cast<QAbstractButton*>(focusWidget());
    if (adds) {
        saveAll_ = addButton(buttonTitle(*prompt_.saveAllTitle), QMessageBox::AcceptRole);
    } else {
        removeButton(saveAll_);
        if (focused == saveAll_)
            focused = keepWorking_;
        saveAll_->deleteLater();
        saveAll_ = nullptr;
    }
    (focused ? focused : keepWorking_)->setFocus();
}

QuitChoice QuitQuestion::ask() {
    const FocusReturn focus;
    exec();
    focus.restore();
    // In the order of the prompt's button indices.
    const std::vector<QAbstractButton*> buttons{keepWorking_, quit_, saveAll_};
    const auto clicked = std::find(buttons.begin(), buttons.end(), clickedButton());
    if (clickedButton() == nullptr || clicked == buttons.end())
        return QuitChoice::keepWorking;
    return prompt_.choice(static_cast<int>(clicked - buttons.begin()));
}

}  // namespace veltrin
