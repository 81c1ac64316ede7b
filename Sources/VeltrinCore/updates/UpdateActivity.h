#pragma once

#include <optional>
#include <string>

namespace veltrin {

// What the updater reports that changes whether an update waits, installs or is settled.
struct UpdateEvent {
    enum class Kind { found, attended, downloadStarted, installAborted, sessionFinished };

    Kind kind;
    std::string version;  // the found update's display version; empty for the other kinds

    static UpdateEvent found(std::string version) { return {Kind::found, std::move(version)}; }
    static UpdateEvent of(Kind kind) { return {kind, {}}; }
    bool operator==(const UpdateEvent&) const = default;
};

// The update state the footer pill and the file gate observe. Starts idle; main thread only.
class UpdateActivity {
  public:
    enum class Kind { idle, waiting, installing };

    UpdateActivity() = default;
    static UpdateActivity idle() { return {}; }
    static UpdateActivity waiting(std::string version);
    static UpdateActivity installing();

    Kind kind() const { return kind_; }
    // False only while installing: the queue then admits no files.
    bool acceptsFiles() const { return kind_ != Kind::installing; }
    std::optional<std::string> waitingVersion() const;
    UpdateActivity applying(const UpdateEvent& event) const;
    bool operator==(const UpdateActivity&) const = default;

  private:
    Kind kind_ = Kind::idle;
    std::string version_;
};

}  // namespace veltrin
