/*
 * Carries one launch from its command line to the end of the process. The launch first offers its
 * files to a Veltrin already listening on the user's socket, and only when none takes them does it
 * build the application. The constructor makes the services, then the shell that borrows them, and
 * wire() connects engine, window, updater and signals once all of them exist. run() holds the
 * event loop, and the engine is shut down before that loop returns, so the code after it has only
 * background work, a pending relaunch and the exit to settle.
 */
#include "Veltrin/app/VeltrinApp.h"

#include <QApplication>
#include <QIcon>

#include "Veltrin/app/EngineQueue.h"
#include "Veltrin/app/FilePanels.h"
#include "Veltrin/app/LaunchNames.h"
#include "Veltrin/base/AlertKeys.h"
#include "Veltrin/base/BackgroundWork.h"
#include "Veltrin/base/ButtonKeys.h"
#include "Veltrin/base/FocusFrame.h"
#include "Veltrin/base/HelperRuns.h"
#include "Veltrin/base/ModalKeys.h"
#include "Veltrin/base/ProcessEnd.h"
#include "Veltrin/engine/EngineSettings.h"
#include "Veltrin/engine/QueueModel.h"
#include "Veltrin/mascot/DozClock.h"
#include "Veltrin/mascot/DozSystemState.h"
#include "Veltrin/shell/AppShell.h"
#include "Veltrin/shell/MainWindow.h"
#include "Veltrin/shell/SingleInstance.h"
#include "Veltrin/shell/TerminationSignals.h"
#include "Veltrin/updates/BuildSettings.h"
#include "Veltrin/updates/StandardUserDriver.h"
#include "Veltrin/updates/UpdateController.h"
#include "Veltrin/updates/WhatsNewController.h"
#include "Veltrin/window/ThumbnailService.h"
#include "VeltrinCore/queue/rows/VeltrinBrand.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinPlatform/processes/InstanceSocket.h"
#include "VeltrinPlatform/processes/ProcessEnvironment.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {

int VeltrinApp::launch(const UpdaterSetupSource& updates,
                       const std::vector<std::string>& arguments) {
    // Set before VeltrinApp exists, because its default-constructed QSettings finds its store by
    // these names.
    QApplication::setApplicationName("Veltrin");
    QApplication::setOrganizationName("Veltrin");
    QApplication::setDesktopFileName("veltrin");
    // Closing the last window must not end the event loop; leaving it takes an explicit quit or
    // exit.
    QApplication::setQuitOnLastWindowClosed(false);
    const auto files = LaunchNames::of(arguments);

    // Declared before `app`, so it is destroyed after it and the pointer given to run() stays
    // valid throughout.
    std::optional<SingleInstance> instance;
    if (const auto socket = SingleInstance::socketPath(processEnvironment())) {
        instance.emplace(*socket);
        if (instance->handOver(files))
            return 0;
        // Without a listening socket the launch still runs, only with no instance for later
        // launches to reach.
        if (!instance->listen())
            instance.reset();
    }
    // The preview opens movies in this process, beside its lanes of workers: each is opened first
    // by the trial helper, so that no bound on an opening reaches them.
    MovieTrial::tryWith(HelperRuns::besideApplication("VeltrinMovieTrial"));
    VeltrinApp app(updates);
    return app.run(files, instance ? &*instance : nullptr);
}

bool VeltrinApp::handedOver(const std::vector<std::string>& arguments) {
    const auto socket = SingleInstance::socketPath(processEnvironment());
    if (!socket)
        return false;
    const bool taken = InstanceSocket::handOver(*socket, LaunchNames::of(arguments));
    // Only a launch whose files were taken may end here; otherwise it returns false and the caller
    // goes on to open the window.
    if (taken && ProcessEnd::stranded())
        ProcessEnd::now(0);
    return taken;
}

// Members are built in the header's order, which matters here: queue_ refers to *engine_, and
// updates_ is given settings_. They go in reverse, so shell_ is destroyed before the services it
// points to.
VeltrinApp::VeltrinApp(const UpdaterSetupSource& updates)
    : terminations_(std::make_unique<TerminationSignals>()),
      engine_(std::make_unique<QueueModel>()),
      queue_(std::make_unique<EngineQueue>(*engine_)),
      whatsNew_(WhatsNewController::forApplication(EngineSettings::resourcesFolder(), settings_)),
      updates_(std::make_unique<UpdateController>(
          updates(&settings_),
          std::make_unique<StandardUserDriver>(BuildSettings::displayVersion(), nullptr))),
      thumbnails_(std::make_unique<ThumbnailService>(ThumbnailService::helperBesideApplication())) {
    ButtonKeys::install();
    FocusFrame::install();
    // Qt asks the filter installed last first, so this one can drop a Return before ButtonKeys
    // turns it into a click.
    AlertKeys::install(systemClock());
    ModalKeys::install();
    const auto bird = EngineSettings::resourcesFolder() / VeltrinBrand::birdResource;
    QApplication::setWindowIcon(QIcon(QString::fromStdString(bird.string())));
    shell_ = std::make_unique<AppShell>(WindowServices{*queue_, updates_.get(), whatsNew_.get(),
                                                       thumbnails_.get(), &DozSystemState::shared(),
                                                       &DozClock::system()});
    wire();
}

// Defined here, where the types the header only forward-declares are complete, as unique_ptr needs
// to delete them.
VeltrinApp::~VeltrinApp() = default;

void VeltrinApp::wire() {
    auto* window = &shell_->window();
    auto* updates = updates_.get();
    // These callbacks hold plain pointers to the updater and the window, so the engine must not
    // call them once either is destroyed.
    engine_->mayAddFiles = [updates] { return updates->activity().acceptsFiles(); };
    engine_->openFiles = [window](const OpenFilesRequest& request) {
        return FilePanels::openFiles(request, window);
    };
    engine_->chooseFolder = [window](const SaveFolderRequest& request) {
        return FilePanels::chooseFolder(request, window);
    };
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, updates,
                     [updates](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             updates->activated();
                     });
    // Qt emits aboutToQuit as the event loop ends, so the engine stops before exec() returns to
    // run().
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, engine_.get(), [this] { endEngine(); });
    // The exit status a shell gives a process ended by the signal.
    QObject::connect(terminations_.get(), &TerminationSignals::arrived, engine_.get(),
                     [this](int signal) {
                         endEngine();
                         // SIGTERM, which is 15, gives 128 + 15 = 143. Leaving the loop also
                         // raises aboutToQuit, whose second endEngine() finds the engine already
                         // shutting down.
                         QCoreApplication::exit(128 + signal);
                     });
}

void VeltrinApp::endEngine() {
    if (!engine_->isShuttingDown())
        engine_->shutdown();
}

int VeltrinApp::run(const std::vector<std::filesystem::path>& files, SingleInstance* instance) {
    if (instance)
        QObject::connect(instance, &SingleInstance::filesArrived, shell_.get(),
                         [this](const std::vector<std::filesystem::path>& arrived) {
                             shell_->opened(arrived);
                             shell_->showMainWindow();
                         });
    shell_->opened(files);
    shell_->start();
    const auto status = QApplication::exec();
    // Waits while the QApplication is still whole, since finishing work posts its answers to it.
    const bool finished = BackgroundWork::finishAll(QueueModel::shutdownBound);
    // Comes before the forced exit below, which would otherwise end the process with the relaunch
    // still pending.
    updates_->execPendingRelaunch();
    // A piece still blocked in a read would hold up the application's teardown for ever, and a
    // thread stuck in a file system that stopped answering would keep the process and all it
    // holds; the engine has already stopped its workers and deleted its scratch root.
    if (!finished || ProcessEnd::stranded())
        ProcessEnd::now(status);
    return status;
}

}  // namespace veltrin
