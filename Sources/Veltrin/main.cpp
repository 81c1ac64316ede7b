#include <QApplication>
#include <string>
#include <vector>

#include "Veltrin/app/HeadlessRun.h"
#include "Veltrin/app/QtOptions.h"
#include "Veltrin/app/VeltrinApp.h"
#include "Veltrin/updates/BuildSettings.h"
#include "VeltrinPlatform/processes/ProcessEnvironment.h"

// Veltrin [Qt's options] [files…]: opens the window with the files queued, or hands them to the
// Veltrin this user already runs and ends. Updates as this build declares. Without a display it
// compresses the files, saves the copies beside their originals and says what became of each.
int main(int argc, char** argv) {
    const auto environment = veltrin::processEnvironment();
    // Names are taken as the system gave their bytes: one that is not UTF-8 keeps every byte.
    // Every launch reads them the one way, whether it makes a QApplication or not.
    const auto files =
        veltrin::QtOptions::wordsLeft(std::vector<std::string>(argv + 1, argv + argc),
                                      veltrin::QtOptions::platformIn(environment));
    if (!veltrin::HeadlessRun::hasDisplay(environment)) {
        QCoreApplication application(argc, argv);
        return veltrin::HeadlessRun::launch(files);
    }
    if (veltrin::VeltrinApp::handedOver(files))
        return 0;
    QApplication application(argc, argv);
    return veltrin::VeltrinApp::launch(
        [](QSettings* settings) { return veltrin::BuildSettings::updaterSetup(settings); }, files);
}
