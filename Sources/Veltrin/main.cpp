#include <QApplication>
#include <string>
#include <vector>

#include "Veltrin/app/HeadlessRun.h"
#include "Veltrin/app/VeltrinApp.h"
#include "Veltrin/updates/BuildSettings.h"
#include "VeltrinPlatform/processes/ProcessEnvironment.h"

// Veltrin [files…]: opens the window with the files queued, or hands them to the Veltrin this
// user already runs and ends. Updates as this build declares. Without a display it compresses
// the files, saves the copies beside their originals and says what became of each.
int main(int argc, char** argv) {
    // Names are taken as the system gave their bytes: one that is not UTF-8 keeps every byte.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!veltrin::HeadlessRun::hasDisplay(veltrin::processEnvironment())) {
        QCoreApplication application(argc, argv);
        return veltrin::HeadlessRun::launch(arguments);
    }
    if (veltrin::VeltrinApp::handedOver(arguments))
        return 0;
    QApplication application(argc, argv);
    return veltrin::VeltrinApp::launch(
        [](QSettings* settings) { return veltrin::BuildSettings::updaterSetup(settings); },
        std::vector<std::string>(argv + 1, argv + argc));
}
