#include "Veltrin/app/HeadlessRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <algorithm>
#include <iostream>
#include <optional>

#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinPlatform/files/RegularFiles.h"

namespace veltrin {

namespace {

bool settled(const QueueModel& engine) {
    return std::none_of(engine.jobs().begin(), engine.jobs().end(),
                        [](const Job& job) { return isUnfinishedWork(job.state); });
}

void waitUntilSettled(QueueModel& engine) {
    if (settled(engine))
        return;
    QEventLoop loop;
    QObject::connect(&engine, &QueueModel::jobsChanged, &loop, [&] {
        if (settled(engine))
            loop.quit();
    });
    loop.exec();
}

// Saves the job's copy beside its original; where that folder cannot take it, the folder
// question is answered with that same folder, so the copy is saved nowhere else. The sentence
// of a failed save, or nothing.
std::optional<std::string> saveBeside(QueueModel& engine, const UUID& id) {
    const auto folder = engine.job(id)->source.parent_path();
    engine.chooseFolder = [folder](const SaveFolderRequest&) { return folder; };
    engine.setAlert(std::nullopt);
    if (engine.save(id))
        return std::nullopt;
    if (engine.alert())
        return engine.alert()->message;
    return std::nullopt;
}

}  // namespace

bool HeadlessRun::hasDisplay(const std::map<std::string, std::string>& environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const auto found = environment.find(name);
        if (found != environment.end() && !found->second.empty())
            return true;
    }
    return false;
}

int HeadlessRun::launch() {
    QCoreApplication::setApplicationName("Veltrin");
    std::vector<std::filesystem::path> files;
    for (const auto& argument : QCoreApplication::arguments().mid(1))
        files.emplace_back(QDir::current().absoluteFilePath(argument).toStdString());
    if (files.empty()) {
        std::cerr << "Veltrin has no display to open its window on: give it the files to "
                     "compress, as in \"Veltrin photo.jpg\".\n";
        return 2;
    }
    return run(files, std::cout);
}

int HeadlessRun::run(const std::vector<std::filesystem::path>& files, std::ostream& out) {
    QueueModel engine;
    const auto regular = regularFiles(files);
    for (const auto& file : files)
        if (std::find(regular.begin(), regular.end(), file) == regular.end())
            out << file.string() << ": not a file Veltrin can compress.\n";
    engine.add(regular);
    if (engine.alert())
        out << engine.alert()->message << "\n";
    waitUntilSettled(engine);
    int status = regular.size() == files.size() ? 0 : 1;
    std::vector<UUID> ids;
    for (const auto& job : engine.jobs())
        ids.push_back(job.id);
    for (const auto& id : ids) {
        std::optional<std::string> failure;
        if (engine.canSave(id))
            failure = saveBeside(engine, id);
        const Job* job = engine.job(id);
        const bool made = job->state == JobState::saved || job->state == JobState::unchanged ||
                          job->state == JobState::skipped;
        if (!made)
            status = 1;
        out << ConsoleReport::sentence(*job, failure) << "\n";
    }
    engine.shutdown();
    return status;
}

}  // namespace veltrin
