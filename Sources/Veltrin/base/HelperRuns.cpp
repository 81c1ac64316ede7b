#include "Veltrin/base/HelperRuns.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace veltrin {

HelperRuns::HelperRuns(std::filesystem::path program, int running,
                       std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent), program_(std::move(program)), running_(running), deadline_(deadline) {}

std::filesystem::path HelperRuns::besideApplication(const std::string& name) {
    const auto folder = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    return folder / "Helpers" / name;
}

void HelperRuns::run(QStringList arguments, QObject* receiver, Done done) {
    waiting_.push_back({std::move(arguments), receiver, std::move(done)});
    startNext();
}

void HelperRuns::startNext() {
    while (active_ < running_ && !waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.receiver)
            start(std::move(next));
    }
}

void HelperRuns::start(Request request) {
    ++active_;
    auto* process = new QProcess(this);
    process->setProcessEnvironment(QProcessEnvironment());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto* deadline = new QTimer(process);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, process, &QProcess::kill);
    auto finish = [this, process, request](bool succeeded) {
        std::optional<QByteArray> output;
        if (succeeded)
            output = process->readAllStandardOutput();
        process->deleteLater();
        --active_;
        if (request.receiver)
            request.done(std::move(output));
        startNext();
    };
    connect(process, &QProcess::finished, this, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    deadline->start(deadline_);
    process->start(QString::fromStdString(program_.string()), request.arguments);
}

}  // namespace veltrin
