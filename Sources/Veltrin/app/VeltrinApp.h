#pragma once

#include <QSettings>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Veltrin/updates/Updater.h"

namespace veltrin {

class AppShell;
class EngineQueue;
class QueueModel;
class SingleInstance;
class TerminationSignals;
class ThumbnailService;
class UpdateController;
class WhatsNewController;

// The running application: the queue engine and the window's view of it, the updater and the
// release notes, the row pictures and the shell with its window, wired together in the order
// the start-up asks for. Made once, after the QApplication, on the main thread. However the
// event loop ends (an approved quit, a termination signal, the session), the engine is shut
// down before it returns; a termination signal ends it without asking.
class VeltrinApp {
  public:
    // The updater's setup, given the settings it keeps its record in (none: no updater).
    using UpdaterSetupSource = std::function<std::optional<UpdaterSetup>(QSettings*)>;

    // `Veltrin [files…]` in the QApplication the caller made: opens the window with the files
    // of the command line queued, or hands them to the Veltrin this user already runs and ends.
    // `arguments` are the words after the program's name less Qt's own options (QtOptions),
    // as the system gave their bytes. Returns the exit status; after an update it starts the
    // new version instead.
    static int launch(const UpdaterSetupSource& updates, const std::vector<std::string>& arguments);
    // Hands the files named by `arguments` (the words after the program's name less Qt's own
    // options, QtOptions) to the Veltrin this user already runs, before any Qt object exists, so a
    // launch that only passes files on never pays for the window's start-up. True when one took
    // them and this launch should end; a launch still resolving a name on a share that stopped
    // answering ends here instead (ProcessEnd).
    static bool handedOver(const std::vector<std::string>& arguments);

    explicit VeltrinApp(const UpdaterSetupSource& updates);
    ~VeltrinApp();

    // Takes the files of this launch (absolute paths), shows the window, listens for later
    // launches on `instance` (may be absent) and runs the event loop until an approved quit.
    // Returns the exit status; after an update it starts the new version instead.
    int run(const std::vector<std::filesystem::path>& files, SingleInstance* instance);

  private:
    void wire();
    // Stops every worker and deletes the scratch root, once, whichever way the application ends.
    void endEngine();

    QSettings settings_;
    std::unique_ptr<TerminationSignals> terminations_;
    std::unique_ptr<QueueModel> engine_;
    std::unique_ptr<EngineQueue> queue_;
    // Before the updater, which marks this launch as one that ran before.
    std::unique_ptr<WhatsNewController> whatsNew_;
    std::unique_ptr<UpdateController> updates_;
    std::unique_ptr<ThumbnailService> thumbnails_;
    std::unique_ptr<AppShell> shell_;
};

}  // namespace veltrin
