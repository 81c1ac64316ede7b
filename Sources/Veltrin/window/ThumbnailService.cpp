#include "Veltrin/window/ThumbnailService.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace veltrin {

ThumbnailService::ThumbnailService(std::filesystem::path helper, QObject* parent)
    : QObject(parent), helper_(std::move(helper)) {}

std::filesystem::path ThumbnailService::helperBesideApplication() {
    const auto folder = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    return folder / "Helpers" / "VeltrinThumbnail";
}

void ThumbnailService::request(const QString& file, int pixels, QObject* receiver,
                               std::function<void(QImage)> done) {
    waiting_.push_back({file, pixels, receiver, std::move(done)});
    startNext();
}

void ThumbnailService::startNext() {
    while (active_ < running && !waiting_.empty()) {
        auto next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.receiver)
            start(std::move(next));
    }
}

void ThumbnailService::start(Request request) {
    ++active_;
    auto* process = new QProcess(this);
    process->setProcessEnvironment(QProcessEnvironment());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto* deadline = new QTimer(process);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, process, &QProcess::kill);
    auto finish = [this, process, request](bool succeeded) {
        QImage image;
        if (succeeded)
            image.loadFromData(process->readAllStandardOutput(), "PNG");
        if (image.colorSpace().isValid())
            image.convertToColorSpace(QColorSpace::SRgb);
        process->deleteLater();
        --active_;
        if (request.receiver)
            request.done(image);
        startNext();
    };
    connect(process, &QProcess::finished, this, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    deadline->start(deadlineMilliseconds);
    process->start(QString::fromStdString(helper_.string()),
                   {request.file, QString::number(request.pixels)});
}

}  // namespace veltrin
