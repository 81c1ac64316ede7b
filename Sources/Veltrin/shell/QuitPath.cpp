#include "Veltrin/shell/QuitPath.h"

#include <QMessageBox>
#include <QPushButton>

#include "Veltrin/base/ButtonTitle.h"
#include "Veltrin/base/FocusReturn.h"
#include "Veltrin/window/WindowQueue.h"

namespace veltrin {

QuitPath::QuitPath(WindowQueue* queue, QWidget* alertParent)
    : queue_(queue), alertParent_(alertParent) {
    confirm = [this](const QuitProtection& protection) {
        return askWithAlert(protection, FocusReturn::over(alertParent_));
    };
}

bool QuitPath::request() {
    const auto protection = queue_ ? queue_->quitProtection() : QuitProtection{};
    return coordinator_.request(
        protection, confirm,
        [this] {
            if (!queue_)
                return false;
            queue_->saveAll();
            return queue_ && queue_->savableRows().empty();
        },
        [this] {
            if (queue_)
                queue_->shutdown();
        });
}

QuitChoice QuitPath::askWithAlert(const QuitProtection& protection, QWidget* parent) {
    const QuitPrompt prompt(protection);
    QMessageBox alert(QMessageBox::Warning, QString::fromStdString(prompt.title),
                      QString::fromStdString(prompt.title), QMessageBox::NoButton, parent);
    alert.setInformativeText(QString::fromStdString(prompt.detail));
    std::vector<QPushButton*> buttons{
        alert.addButton(buttonTitle(prompt.keepWorkingTitle), QMessageBox::RejectRole),
        alert.addButton(buttonTitle(prompt.quitTitle), QMessageBox::DestructiveRole)};
    if (prompt.saveAllTitle)
        buttons.push_back(
            alert.addButton(buttonTitle(*prompt.saveAllTitle), QMessageBox::AcceptRole));
    alert.setDefaultButton(buttons.front());
    alert.setEscapeButton(buttons.front());
    const FocusReturn focus;
    alert.exec();
    focus.restore();
    const auto clicked = std::find(buttons.begin(), buttons.end(), alert.clickedButton());
    return prompt.choice(clicked == buttons.end() ? -1 : int(clicked - buttons.begin()));
}

}  // namespace veltrin
