#include "Veltrin/base/DesktopOpener.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <memory>

#include "VeltrinPlatform/processes/ProcessEnvironment.h"

namespace veltrin::DesktopOpener {

namespace {

constexpr std::chrono::milliseconds pollPeriod{100};

// xdg-email also knows the mail programs that want the address in a form of their own.
QString openerFor(const QUrl& url) {
    const auto name = url.scheme() == "mailto" ? "xdg-email" : "xdg-open";
    return QStandardPaths::findExecutable(name);
}

// One opener run, owned by the application and watched from its event loop; when the
// application goes first, the opener is killed and reaped with it.
class OpenerRun : public QObject {
  public:
    OpenerRun(std::unique_ptr<RunningChild> child, std::function<void(bool)> answer)
        : QObject(QCoreApplication::instance()), child_(std::move(child)), answer_(answer) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &OpenerRun::check);
        poll->start(pollPeriod);
    }

  private:
    void check() {
        std::optional<ProcessEnding> ending;
        try {
            ending = child_->ended();
            if (!ending)
                return;
        } catch (const ProcessError&) {
            // Lost track of it: no status says a handler took the address.
        }
        answer_(ending && ending->succeeded());
        deleteLater();
    }

    std::unique_ptr<RunningChild> child_;
    std::function<void(bool)> answer_;
};

}  // namespace

void open(const QUrl& url, QObject* receiver, Opened opened, ProcessRunner& runner) {
    QPointer<QObject> guard(receiver);
    auto answer = [guard, opened = std::move(opened)](bool took) {
        if (guard)
            opened(took);
    };
    const auto program = openerFor(url);
    std::unique_ptr<RunningChild> child;
    if (!program.isEmpty()) {
        ChildProcess opener;
        opener.program = program.toStdString();
        opener.arguments = {url.toEncoded().toStdString()};
        opener.errors = "/dev/null";
        opener.environment = processEnvironmentEntries();
        // In the application's group, as any child of it.
        opener.ownGroup = false;
        try {
            child = runner.start(opener);
        } catch (const ProcessError&) {
            // An opener that cannot start answers as a missing one.
        }
    }
    if (!child) {
        QTimer::singleShot(0, QCoreApplication::instance(), [answer] { answer(false); });
        return;
    }
    new OpenerRun(std::move(child), answer);
}

}  // namespace veltrin::DesktopOpener
