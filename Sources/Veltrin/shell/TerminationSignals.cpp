/*
 * Carries termination signals from the handler to the event loop through a pipe: onSignal() writes
 * a byte, the notifier wakes drain(), and drain() emits arrived. The handler reaches the pipe
 * through writeEnd, which is shared by the whole process.
 */
#include "Veltrin/shell/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace veltrin {

namespace {

constexpr std::array<int, 3> handled{SIGTERM, SIGINT, SIGHUP};
// The pipe's write end for the handler; -1 while no instance exists.
volatile sig_atomic_t writeEnd = -1;
std::array<struct sigaction, handled.size()> previous{};

void onSignal(int signal) {
    // The handler can interrupt code between a failed call and its look at errno, so the value is
    // put back.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; dropping this one loses nothing.
    [[maybe_unused]] const auto written = ::write(writeEnd, &number, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Without O_NONBLOCK a full pipe would block the handler, and drain() would hang once the pipe
    // was empty.
    if (::pipe2(pipe_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_ = {-1, -1};
        return;
    }
    // Set before the handlers are installed, so the first signal already finds the pipe.
    writeEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals() {
    if (pipe_[0] < 0)
        return;
    // The old handlers return first, then the pipe goes; the other way round, a signal could write
    // to a closed descriptor.
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &previous[i], nullptr);
    writeEnd = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TerminationSignals::drain() {
    unsigned char number = 0;
    while (::read(pipe_[0], &number, 1) == 1)
        emit arrived(number);
}

}  // namespace veltrin
