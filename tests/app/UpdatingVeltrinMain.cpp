#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "Veltrin/app/VeltrinApp.h"
#include "Veltrin/updates/BuildSettings.h"

namespace {

// RFC 8032's first Ed25519 test key, public and known to all: only this test program trusts it.
constexpr const char* testPublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

// Tells the test where the footer's update pill is, once it offers an update: "pill <x> <y>",
// the pill's centre on the screen, so that the test clicks it as a person would.
void reportUpdatePill() {
    static bool reported = false;
    for (auto* widget : QApplication::topLevelWidgets())
        for (auto* button : widget->findChildren<QPushButton*>())
            if (!reported && button->isVisible() && button->text().startsWith("Update to")) {
                const auto centre = button->mapToGlobal(button->rect().center());
                std::printf("pill %d %d\n", centre.x(), centre.y());
                std::fflush(stdout);
                reported = true;
            }
}

}  // namespace

// Veltrin as built, updating from the loopback feed the update test serves on this machine.
// Its feed, its signing key and the certificate it trusts are compiled in, never read from the
// environment; the program is never installed.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QTimer pill;
    QObject::connect(&pill, &QTimer::timeout, &reportUpdatePill);
    pill.start(100);
    return veltrin::VeltrinApp::launch(
        [](QSettings* settings) {
            veltrin::HttpsOptions https;
            https.certificateAuthorities = VELTRIN_TEST_FEED_CERTIFICATE;
            return veltrin::BuildSettings::updaterSetup(
                settings, {"https://127.0.0.1/appcast.xml", testPublicKey, true, https});
        },
        std::vector<std::string>(argv + 1, argv + argc));
}
