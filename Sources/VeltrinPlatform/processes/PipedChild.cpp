/*
 * Runs a child process with pipes for its input and its error output, and hands the latter on line
 * by line from a reader thread. The constructor starts the child and opens both control
 * descriptors before the thread that depends on them. wait reaps the child, then ends and joins
 * the reader, so no line is handed on after it returns. The destructor kills and waits for a child
 * not yet reaped.
 */
#include "VeltrinPlatform/processes/PipedChild.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "VeltrinPlatform/processes/PosixProcessRunner.h"

namespace veltrin {

namespace {

// Debian 12's C library declares the pidfd calls without C linkage, so they are called
// through syscall(2) here.
int openPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

constexpr auto readerGrace = std::chrono::seconds(5);

// Leaves -1 behind, so a second call does nothing rather than close a number reused since.
void closeIfOpen(int& descriptor) {
    if (descriptor >= 0)
        close(descriptor);
    descriptor = -1;
}

// Hands on every complete line of `pending` and keeps what follows the last delimiter.
void cutLines(std::string& pending, const PipedChild::OnLine& onLine) {
    std::size_t start = 0;
    // Either character ends a line and empty lines are dropped: "a\r\nb" hands on "a" and leaves
    // "b" pending.
    for (auto end = pending.find_first_of("\r\n"); end != std::string::npos;
         end = pending.find_first_of("\r\n", start)) {
        if (end > start)
            onLine(std::string_view(pending).substr(start, end - start));
        start = end + 1;
    }
    pending.erase(0, start);
}

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1'000'000.0;
}

}  // namespace

PipedChild::PipedChild(const ChildProcess& child, OnLine onLine) {
    const auto piped = PosixProcessRunner::startPiped(child);
    pid_ = piped.pid;
    input_ = piped.input;
    errors_ = piped.errors;
    // Not reaped yet, so the id cannot have been taken over.
    pidfd_ = openPidfd(pid_);
    stopReading_ = eventfd(0, EFD_CLOEXEC);
    if (pidfd_ < 0 || stopReading_ < 0)
        abandon(errno);
    reader_ = std::thread([this, onLine = std::move(onLine)] { read(onLine); });
}

PipedChild::~PipedChild() {
    if (!reaped_) {
        closeInput();
        signal(SIGKILL);
        wait();
    }
    closeIfOpen(pidfd_);
    closeIfOpen(stopReading_);
}

// A constructor that throws gets no destructor call, so the child is killed and reaped and the
// descriptors are closed here.
void PipedChild::abandon(int error) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (int* descriptor : {&input_, &errors_, &pidfd_, &stopReading_})
        closeIfOpen(*descriptor);
    throw ProcessError(ProcessError::Kind::cannotStart, error);
}

void PipedChild::closeInput() {
    closeIfOpen(input_);
}

void PipedChild::signal(int signal) const {
    syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0);
}

void PipedChild::read(OnLine onLine) {
    std::string pending;
    pollfd watched[2] = {{errors_, POLLIN, 0}, {stopReading_, POLLIN, 0}};
    char chunk[4096];
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the pipe, so a pipe that keeps delivering cannot hold the thread once
        // it is told to stop.
        if (watched[1].revents != 0)
            break;
        const auto got = ::read(errors_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(chunk, static_cast<std::size_t>(got));
        cutLines(pending, onLine);
    }
    readerDone_.set_value();
}

void PipedChild::stopReader() {
    // A process the child left behind may still hold the error pipe open, so its end may not come:
    // after the grace of five seconds the eventfd wakes the poll.
    if (readerDone_.get_future().wait_for(readerGrace) != std::future_status::ready) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(stopReading_, &one, sizeof one);
    }
    // Joined before the pipe is closed, since the thread polls and reads that descriptor.
    reader_.join();
    closeIfOpen(errors_);
}

PipedChild::Ending PipedChild::wait() {
    int status = 0;
    rusage usage{};
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    stopReader();
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137; one that exits with 3 gives 3.
    const int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return {code, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace veltrin
