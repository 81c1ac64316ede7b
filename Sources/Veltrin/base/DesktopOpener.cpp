#include "Veltrin/base/DesktopOpener.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace veltrin::DesktopOpener {

namespace {

// xdg-email also knows the mail programs that want the address in a form of their own.
QString openerFor(const QUrl& url) {
    const auto name = url.scheme() == "mailto" ? "xdg-email" : "xdg-open";
    return QStandardPaths::findExecutable(name);
}

}  // namespace

void open(const QUrl& url, QObject* receiver, Opened opened) {
    QPointer<QObject> guard(receiver);
    auto answer = [guard, opened = std::move(opened)](bool took) {
        if (guard)
            opened(took);
    };
    const auto program = openerFor(url);
    if (program.isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [answer] { answer(false); });
        return;
    }
    auto* process = new QProcess(QCoreApplication::instance());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         answer(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         process->deleteLater();
                         answer(false);
                     });
    process->start(program, {QString::fromUtf8(url.toEncoded())});
}

}  // namespace veltrin::DesktopOpener
