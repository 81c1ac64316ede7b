#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <memory>

namespace veltrin {

// Turns SIGTERM, SIGINT and SIGHUP (a `kill`, Ctrl+C in a terminal, the terminal or the session
// going away) into `arrived` on the main thread, so the application can end the orderly way:
// stop its workers and delete its scratch root before it exits. The handler only writes the
// signal's number to a pipe of its own; the pipe's notifier reads it in the event loop.
//
// One at a time per process, made on the main thread after the QApplication. Destroying it
// restores the signals' earlier dispositions.
class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    // When the pipe cannot be made the signals keep their default (ending the process at once).
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

  signals:
    // A termination signal arrived; `signal` is its number. Once per delivery.
    void arrived(int signal);

  private:
    void drain();

    std::array<int, 2> pipe_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace veltrin
