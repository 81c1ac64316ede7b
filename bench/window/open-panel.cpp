// Speed of the Open panel over folders of many files: how long a folder of N files takes to
// show its list (read off the main thread, then filled), and how long Ctrl+A in the list takes
// to choose every file, with how many selection changes it made.
//
//   bench/window/open-panel [--list-only] [N …]      (default 1000 2000 20000)
//
// Each folder holds one subfolder and N empty files named "photo 1.jpg" … in a temporary
// folder; the panel is drawn offscreen. Times are wall-clock milliseconds on the main thread.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Veltrin/app/OpenPanel.h"
#include "Veltrin/engine/QueueModel.h"

using namespace veltrin;
namespace fs = std::filesystem;

namespace {

fs::path folderOf(int files) {
    const auto folder = fs::temp_directory_path() / ("veltrin-open-panel-" + std::to_string(files));
    fs::remove_all(folder);
    fs::create_directories(folder / "trip");
    for (int n = 1; n <= files; ++n)
        std::ofstream(folder / ("photo " + std::to_string(n) + ".jpg"));
    return folder;
}

void measure(int files, bool listOnly) {
    const auto folder = folderOf(files);
    QElapsedTimer clock;
    clock.start();
    OpenPanel panel(QueueModel::openFilesRequest(), folder);
    panel.show();
    while (panel.entries()->topLevelItemCount() < files + 1)
        QCoreApplication::processEvents();
    const auto listed = clock.elapsed();
    if (listOnly) {
        std::printf("| %d | %lld | | |\n", files, static_cast<long long>(listed));
    } else {
        int changes = 0;
        QObject::connect(panel.entries(), &QTreeWidget::itemSelectionChanged, [&] { ++changes; });
        clock.restart();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(panel.entries(), &press);
        QCoreApplication::processEvents();
        std::printf("| %d | %lld | %lld | %d |\n", files, static_cast<long long>(listed),
                    static_cast<long long>(clock.elapsed()), changes);
    }
    std::fflush(stdout);
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    bool listOnly = false;
    std::vector<int> sizes;
    for (int index = 1; index < argc; ++index) {
        if (std::string(argv[index]) == "--list-only")
            listOnly = true;
        else
            sizes.push_back(std::atoi(argv[index]));
    }
    if (sizes.empty())
        sizes = {1000, 2000, 20000};
    std::printf(
        "| files | list shown (ms) | Ctrl+A (ms) | selection changes |\n|---|---|---|---|\n");
    for (int files : sizes)
        measure(files, listOnly);
    return 0;
}
