/*
 * Gives the coordinator what it needs to decide on quitting: the current protection, the question,
 * a way to save all and a way to shut the queue down.
 */
#include "Veltrin/shell/QuitPath.h"

#include "Veltrin/base/FocusReturn.h"
#include "Veltrin/shell/QuitQuestion.h"
#include "Veltrin/window/WindowQueue.h"

namespace veltrin {

QuitPath::QuitPath(WindowQueue* queue, QWidget* alertParent)
    : queue_(queue), alertParent_(alertParent) {
    confirm = [this](const QuitProtection& protection) {
        return QuitQuestion(protection, queue_, FocusReturn::over(alertParent_)).ask();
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
            // Reports success when no savable row is left. The queue is checked again because
            // saving may have outlived it.
            return queue_ && queue_->savableRows().empty();
        },
        [this] {
            if (queue_)
                queue_->shutdown();
        });
}

}  // namespace veltrin
