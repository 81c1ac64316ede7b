#include <QApplication>
#include <QDir>
#include <filesystem>
#include <optional>
#include <vector>

#include "Veltrin/app/VeltrinApp.h"
#include "Veltrin/shell/SingleInstance.h"
#include "Veltrin/updates/MainThread.h"

// Veltrin [files…]: opens the window with the files queued, or hands them to the Veltrin this
// user already runs and ends.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Veltrin");
    QApplication::setOrganizationName("Veltrin");
    QApplication::setDesktopFileName("veltrin");
    QApplication::setQuitOnLastWindowClosed(false);
    std::vector<std::filesystem::path> files;
    for (const auto& argument : QApplication::arguments().mid(1))
        files.emplace_back(QDir::current().absoluteFilePath(argument).toStdString());

    std::optional<veltrin::SingleInstance> instance;
    if (const auto socket = veltrin::SingleInstance::socketPath()) {
        instance.emplace(*socket);
        if (instance->handOver(files))
            return 0;
        if (!instance->listen())
            instance.reset();
    }
    veltrin::VeltrinApp app;
    const int status = app.run(files, instance ? &*instance : nullptr);
    veltrin::MainThread::finishBackgroundWork();
    return status;
}
