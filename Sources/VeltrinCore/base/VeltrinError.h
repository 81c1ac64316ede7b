#pragma once

#include <exception>
#include <string>
#include <utility>

#include "VeltrinCore/wording/FailureKind.h"

namespace veltrin {

// The system's errors. VeltrinError is the one a user reads; the other three tell their
// catchers what happened underneath, and when one ends a job its text reaches the user only
// through ErrorFallback, which shows a fallback sentence for anything not written for people.

// The error a user reads: the sentence that says why a file was refused or stopped, and what
// kind of failure that is.
class VeltrinError : public std::exception {
  public:
    // Every failure names its kind where it is thrown: a refusal is a sentence written for the
    // user, passed on unchanged; any other kind goes through the job core's own checks (a full
    // disk first) before the user reads a fallback in its place. There is deliberately no
    // sentence-only form, so the system's own failure cannot pass as a refusal by default.
    VeltrinError(FailureKind kind, std::string sentence)
        : kind_(kind), sentence_(std::move(sentence)) {}
    FailureKind kind() const noexcept { return kind_; }
    const std::string& sentence() const noexcept { return sentence_; }
    const char* what() const noexcept override { return sentence_.c_str(); }

  private:
    FailureKind kind_;
    std::string sentence_;
};

// A run stopped because somebody asked for it (the user cancelled, the application quits);
// never shown as a refusal.
class CancellationError : public std::exception {
  public:
    const char* what() const noexcept override;
};

// A failed system call on a file (reading, writing, inspecting): the errno value, kept for the
// catcher's decision (a full disk, a file that vanished), with a description for logs.
class SystemError : public std::exception {
  public:
    SystemError(int code, const std::string& action, const std::string& path);
    int code() const noexcept { return code_; }
    const char* what() const noexcept override { return description_.c_str(); }

  private:
    int code_;
    std::string description_;
};

// A worker request or result, or a rules file, that does not decode as a whole; its reader
// refuses the whole text rather than use part of it.
class DecodingError : public std::exception {
  public:
    explicit DecodingError(std::string detail);
    const std::string& detail() const noexcept { return detail_; }
    const char* what() const noexcept override;

  private:
    std::string detail_;
};

}  // namespace veltrin
