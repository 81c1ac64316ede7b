/*
 * Runs one update session at a time as a chain of callbacks. A check fetches the feed on a
 * background thread and returns to `checked`; a user check then goes through `showFound`,
 * `answerFound`, `prepare`, `prepared` and `relaunchInto`, waiting for the user's answer twice.
 * `inSession_` holds off other checks from the start of a session until `finish`, or until
 * `checked` ends a background one. Worker code uses copies and posts its results to the main
 * thread, where the members are changed.
 */
#include "Veltrin/updates/Updater.h"

#include <QSettings>

#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/updates/LaunchRecord.h"
#include "Veltrin/updates/UpdateInstaller.h"
#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {

namespace {

constexpr const char* notSelfContained =
    "Veltrin updates itself only when it is installed in a folder of yours.";
constexpr const char* notInstalled = "The update couldn't be installed. Nothing was changed.";

}  // namespace

Updater::Updater(UpdaterSetup setup, UserDriver& driver, UpdaterDelegate& delegate, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), driver_(driver), delegate_(delegate) {}

Updater::~Updater() = default;

void Updater::start() {
    // Throws before `started_` is set, so a copy without an install keeps refusing checks.
    if (!setup_.install)
        throw VeltrinError(FailureKind::refusal, notSelfContained);
    started_ = true;
    // Code that wants to know whether the application ran before this launch has to read the
    // settings before this write.
    if (setup_.settings)
        setup_.settings->setValue(UpdaterSettings::launchedBeforeKey, true);
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

std::optional<double> Updater::lastCheck() const {
    if (!setup_.settings || !setup_.settings->contains(UpdaterSettings::lastCheckKey))
        return std::nullopt;
    return setup_.settings->value(UpdaterSettings::lastCheckKey).toDouble();
}

void Updater::checkForUpdates() {
    if (!canCheckForUpdates())
        return;
    if (awaitingAnswer_) {
        driver_.showUpdateInFocus();
        return;
    }
    // A refusal is shown without opening a session, so there is nothing to end when the user
    // acknowledges it.
    if (const auto refusal = delegate_.mayPerformCheck(CheckKind::userInitiated)) {
        driver_.showUpdaterError(refusal->sentence, [] {});
        return;
    }
    setSession(true);
    driver_.showUserInitiatedUpdateCheck([] {});
    check(CheckKind::userInitiated);
}

void Updater::checkInBackground() {
    if (!canCheckForUpdates() || delegate_.mayPerformCheck(CheckKind::background))
        return;
    setSession(true);
    check(CheckKind::background);
}

void Updater::setSession(bool active) {
    inSession_ = active;
    // Emitted on each call with the computed value, which also depends on `started_`.
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void Updater::check(CheckKind kind) {
    // Recorded when the check begins, so one that fails still counts as the last check.
    if (setup_.settings)
        setup_.settings->setValue(UpdaterSettings::lastCheckKey, setup_.now());
    // The worker gets copies of the URL, transport options and build, so it does not read `setup_`
    // from another thread.
    BackgroundWork::network().start([self = QPointer<QObject>(this), kind, url = setup_.feedURL,
                                     transfer = HttpsTransfer(setup_.https),
                                     build = setup_.currentBuild] {
        std::optional<AppcastItem> item;
        std::optional<std::string> error;
        try {
            item = Appcast::newest(Appcast::parse(transfer.fetch(url, Appcast::sizeLimit)), build);
        } catch (const VeltrinError& failure) {
            error = failure.sentence();
        }
        BackgroundWork::deliver(self, [self, kind, item, error] {
            static_cast<Updater*>(self.data())->checked(kind, item, error);
        });
    });
}

void Updater::checked(CheckKind kind, const std::optional<AppcastItem>& item,
                      const std::optional<std::string>& error) {
    // A background check shows the user nothing: an error is dropped, and a find goes to the
    // delegate. The session closes without `finish`, so the delegate gets no willFinishSession.
    if (kind == CheckKind::background) {
        if (item)
            delegate_.foundUpdateLeftToApplication(*item);
        setSession(false);
        return;
    }
    // Tested before `item`, which is empty after a failure too; otherwise a failed fetch would
    // read as no update found.
    if (error)
        return fail(*error);
    if (!item)
        return driver_.showUpdateNotFound([this] { finish(); });
    showFound(*item);
}

void Updater::showFound(const AppcastItem& item) {
    awaitingAnswer_ = true;
    delegate_.userAttendedUpdate();
    // Only user-initiated checks get this far, hence the fixed true. The reply may come after the
    // updater is gone, so it holds a QPointer.
    driver_.showUpdateFound(item, FoundUpdateState{true},
                            [self = QPointer<Updater>(this), item](UpdateChoice choice) {
                                if (self)
                                    self->answerFound(item, choice);
                            });
}

void Updater::answerFound(const AppcastItem& item, UpdateChoice choice) {
    awaitingAnswer_ = false;
    if (choice != UpdateChoice::install) {
        driver_.dismissUpdateInstallation();
        return finish();
    }
    prepare(item);
}

void Updater::prepare(const AppcastItem& item) {
    delegate_.willDownloadUpdate();
    driver_.showDownloadInitiated([] {});
    // `setup` is copied whole because the job outlasts this call and needs the install, key and
    // transport options.
    BackgroundWork::network().start([self = QPointer<QObject>(this), item, setup = setup_] {
        const auto onMain = [self](auto step) {
            BackgroundWork::deliver(self,
                                    [self, step] { step(*static_cast<Updater*>(self.data())); });
        };
        // These callbacks run on the worker inside `prepareUpdate`, so capturing `onMain` by
        // reference is enough. The values are copied into each step, which runs later on the main
        // thread.
        const InstallEvents events{
            [&](std::uint64_t n) {
                onMain([n](Updater& u) { u.driver_.showDownloadExpectedLength(n); });
            },
            [&](std::uint64_t n) {
                onMain([n](Updater& u) { u.driver_.showDownloadReceived(n); });
            },
            [&](double x) {
                onMain([x](Updater& u) {
                    // The zero sent before extraction becomes the started step; 0.4, for example,
                    // becomes progress.
                    x <= 0 ? u.driver_.showExtractionStarted()
                           : u.driver_.showExtractionProgress(x);
                });
            }};
        try {
            // Shared rather than unique because the reply in `prepared` is a std::function, which
            // must be copyable. The staging folder lasts until the last copy is gone.
            std::shared_ptr<PreparedUpdate> update =
                prepareUpdate(item, setup.currentBuild, *setup.install, setup.key,
                              HttpsTransfer(setup.https), events);
            onMain([update, build = item.build](Updater& u) { u.prepared(update, build); });
        } catch (const VeltrinError& failure) {
            onMain([sentence = failure.sentence()](Updater& u) { u.fail(sentence); });
        }
    });
}

void Updater::prepared(std::shared_ptr<PreparedUpdate> update, long long build) {
    driver_.showReadyToInstallAndRelaunch(
        [self = QPointer<Updater>(this), update, build](UpdateChoice choice) {
            if (self)
                self->relaunchInto(update, build, choice);
        });
}

void Updater::relaunchInto(const std::shared_ptr<PreparedUpdate>& update, long long build,
                           UpdateChoice choice) {
    if (choice != UpdateChoice::install) {
        driver_.dismissUpdateInstallation();
        return finish();
    }
    try {
        // Nothing has touched the installed version until here. `commit` runs on the main thread,
        // after the user's second answer.
        update->commit();
    } catch (const VeltrinError&) {
        return fail(notInstalled);
    }
    driver_.showInstallingUpdate(false, [] {});
    // On true the session is left open on purpose, so no new check can start while the application
    // quits. On false it ends below: after moving from build 41 to 42, the next check compares
    // against 42.
    if (delegate_.relaunch(update->install().relaunchProgram()))
        return;
    // The new version is in place for the next start; checks from now on look past it.
    setup_.currentBuild = build;
    driver_.dismissUpdateInstallation();
    finish();
}

// The delegate hears of the abort at once, but the session stays open until the user acknowledges
// the error, so no other check can start behind the message.
void Updater::fail(const std::string& sentence) {
    delegate_.didAbort(sentence);
    driver_.showUpdaterError(sentence, [self = QPointer<Updater>(this)] {
        if (!self)
            return;
        self->driver_.dismissUpdateInstallation();
        self->finish();
    });
}

void Updater::finish() {
    // The delegate is told before the session closes, so it has handled the end by the time
    // canCheckForUpdatesChanged reports that checks are possible again.
    delegate_.willFinishSession();
    setSession(false);
}

}  // namespace veltrin
