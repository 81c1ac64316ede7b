#include <QApplication>

#include "Veltrin/app/VeltrinApp.h"
#include "Veltrin/updates/BuildSettings.h"

// Veltrin [files…]: opens the window with the files queued, or hands them to the Veltrin this
// user already runs and ends. Updates as this build declares.
int main(int argc, char** argv) {
    if (veltrin::VeltrinApp::handedOver(argc, argv))
        return 0;
    QApplication application(argc, argv);
    return veltrin::VeltrinApp::launch(
        [](QSettings* settings) { return veltrin::BuildSettings::updaterSetup(settings); });
}
