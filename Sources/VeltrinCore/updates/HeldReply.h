#pragma once

#include <functional>
#include <utility>

namespace veltrin {

// A reply that may be given once. The callback is released before it runs, so a second
// answer, also one given from inside the callback, does nothing. Dropped unanswered, it never
// calls back. Main thread only; no lock.
template <typename Value>
class HeldReply {
  public:
    explicit HeldReply(std::function<void(Value)> reply) : reply_(std::move(reply)) {}

    bool isAnswered() const { return !reply_; }

    // True when this call delivered the value.
    bool answer(Value value) {
        if (!reply_)
            return false;
        auto reply = std::exchange(reply_, nullptr);
        reply(std::move(value));
        return true;
    }

  private:
    std::function<void(Value)> reply_;
};

}  // namespace veltrin
