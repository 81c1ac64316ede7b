#pragma once

#include <functional>

#include "VeltrinCore/queue/QuitProtection.h"

namespace veltrin {

// Decides once per quit attempt whether the application may terminate: it asks only when
// something would be lost, refuses a second request while the question is open, and once
// approved stays approved so a shutdown in progress is never called off. One per process;
// main thread only.
class QuitCoordinator {
  public:
    enum class State { ready, confirming, approved };

    // `confirm` shows the question (and may run a nested event loop, during which a second
    // request answers false); `saveAll` answers whether every unsaved copy is now saved;
    // `shutdown` runs once, just before the first true answer.
    bool request(const QuitProtection& protection,
                 const std::function<QuitChoice(const QuitProtection&)>& confirm,
                 const std::function<bool()>& saveAll, const std::function<void()>& shutdown);

    State state() const { return state_; }

  private:
    bool approve(const std::function<void()>& shutdown);

    State state_ = State::ready;
};

}  // namespace veltrin
