/*
 * Moves a quit request from ready through confirming to approved; keeping on working or a failed
 * save returns to ready, so a later request asks again.
 */
#include "VeltrinCore/queue/QuitCoordinator.h"

namespace veltrin {

bool QuitCoordinator::request(const QuitProtection& protection,
                              const std::function<QuitChoice(const QuitProtection&)>& confirm,
                              const std::function<bool()>& saveAll,
                              const std::function<void()>& shutdown) {
    if (state_ == State::approved)
        return true;
    if (state_ == State::confirming)
        return false;
    if (!protection.needsConfirmation())
        return approve(shutdown);
    // Must be set before confirm, whose nested event loop can bring in a second request.
    state_ = State::confirming;
    const auto choice = confirm(protection);
    // saveAll runs only for the save-all answer, with the state still confirming.
    if (choice == QuitChoice::keepWorking || (choice == QuitChoice::saveAllAndQuit && !saveAll())) {
        state_ = State::ready;
        return false;
    }
    return approve(shutdown);
}

bool QuitCoordinator::approve(const std::function<void()>& shutdown) {
    // Set before shutdown runs, so a request made from inside it answers true without starting it
    // again.
    state_ = State::approved;
    shutdown();
    return true;
}

}  // namespace veltrin
