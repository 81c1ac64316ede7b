#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "VeltrinCore/base/Clock.h"
#include "VeltrinCore/domain/SourceCheck.h"

namespace veltrin {

// The queue engine's questions about its originals, each asked on a thread of its own so that
// the main thread never waits on a disk or a network share that has stopped answering: a look
// (what is at the original's place, SourceFacts::look) or a read (that and its whole content's
// digest, SourceFacts::content).
//
// One original has at most one question under way, so a share that hangs holds one thread per
// original however often it is asked; a question asked meanwhile is asked once that one
// answers (one at most waits, the deeper of those asked). Reads run two at a time on each
// device, which is all a disk serves well; a read waiting its turn counts as asked.
//
// A thread stuck in the kernel cannot be stopped: none is ever waited for, and an answer that
// comes after `stop` or after this object is gone is dropped. Main thread only.
class OriginalLooks : public QObject {
  public:
    enum class Depth { look, read };
    // What a question about `source` found; `number` is the number `ask` gave it.
    using Answer = std::function<void(const std::filesystem::path& source, const SourceLook& found,
                                      std::uint64_t number)>;

    // `clock` must outlive this object.
    OriginalLooks(const Clock& clock, Answer answer, QObject* parent = nullptr);
    ~OriginalLooks() override;
    OriginalLooks(const OriginalLooks&) = delete;
    OriginalLooks& operator=(const OriginalLooks&) = delete;

    // Asks about `source` to `depth`, on `device` for a read (the device a look found it on).
    // The number of the answer that tells what is there from this call on; numbers grow.
    std::uint64_t ask(const std::filesystem::path& source, Depth depth, std::uint64_t device = 0);
    // Since when a look at `source` waits for its answer: nothing while no look is under way
    // (a read takes as long as the file is large, so only a look tells a silent original).
    std::optional<Clock::TimePoint> lookingSince(const std::filesystem::path& source) const;
    // Whether a read of `source` is under way or waits its turn.
    bool reading(const std::filesystem::path& source) const;
    // From now on no answer is given.
    void stop();

  private:
    struct Question {
        Depth depth;
        std::uint64_t number;
        std::uint64_t device;
        Clock::TimePoint since;
        bool started = false;
    };
    struct Asking {
        Question now;
        std::optional<Question> next;
    };
    struct Inbox;

    void start(const std::filesystem::path& source, Question& question);
    void answered(const std::filesystem::path& source, const SourceLook& found);
    // Starts the reads waiting for their device.
    void startWaitingReads();
    std::uint64_t readsOn(std::uint64_t device) const;

    const Clock& clock_;
    Answer answer_;
    std::shared_ptr<Inbox> inbox_;
    std::map<std::filesystem::path, Asking> asking_;
    std::uint64_t count_ = 0;
    static constexpr std::uint64_t readsPerDevice = 2;
};

}  // namespace veltrin
