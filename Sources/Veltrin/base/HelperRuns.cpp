#include "Veltrin/base/HelperRuns.h"

#include <QCoreApplication>

namespace veltrin {

namespace {

// The helper's output when it ran to a successful end.
std::optional<QByteArray> outputOf(ProcessRunner& runner, const ChildProcess& child,
                                   const std::shared_ptr<std::atomic<bool>>& closing) {
    try {
        auto ending = runner.run(child, [closing] { return closing->load(); });
        if (ending.succeeded())
            return QByteArray::fromStdString(ending.output);
    } catch (const ProcessError&) {
        // A helper that cannot start answers nothing, as one that fails.
    }
    return std::nullopt;
}

}  // namespace

HelperRuns::HelperRuns(std::filesystem::path program, int running,
                       std::chrono::milliseconds deadline, ProcessRunner& runner,
                       const Clock& clock, QObject* parent)
    : QObject(parent),
      program_(std::move(program)),
      running_(running),
      deadline_(deadline),
      runner_(runner),
      clock_(clock),
      lane_(running) {
    // Quitting stops the helpers still running, so the application's last wait for background
    // work is short, and starts no more.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                [closing = closing_] { closing->store(true); });
}

HelperRuns::~HelperRuns() {
    closing_->store(true);
}

std::filesystem::path HelperRuns::besideApplication(const std::string& name) {
    const auto folder = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    return folder / "Helpers" / name;
}

void HelperRuns::run(std::vector<std::string> arguments, QObject* receiver, Done done) {
    waiting_.push_back({std::move(arguments), receiver, std::move(done)});
    startNext();
}

void HelperRuns::startNext() {
    while (active_ < running_ && !waiting_.empty() && !closing_->load()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.receiver)
            start(std::move(next));
    }
}

void HelperRuns::start(Request request) {
    ++active_;
    ChildProcess child;
    child.program = program_;
    child.arguments = request.arguments;
    child.captureOutput = true;
    child.errors = "/dev/null";
    // In our group and killed alone, as a child of the application.
    child.ownGroup = false;
    child.deadline = clock_.now() + deadline_;
    lane_.run(
        this,
        [&runner = runner_, child, closing = closing_] { return outputOf(runner, child, closing); },
        [this, request = std::move(request)](std::optional<QByteArray> output) {
            --active_;
            if (request.receiver)
                request.done(std::move(output));
            startNext();
        });
}

}  // namespace veltrin
