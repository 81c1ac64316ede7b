#include "Veltrin/app/HeadlessRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <iostream>
#include <optional>

#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/queue/QueueAdmission.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinPlatform/files/CanonicalName.h"
#include "VeltrinPlatform/files/RegularFiles.h"

namespace veltrin {

namespace fs = std::filesystem;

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

// Each file once, by its canonical name, in the order first given.
std::vector<fs::path> distinct(const std::vector<fs::path>& files) {
    std::vector<fs::path> names;
    for (const auto& file : files) {
        auto name = canonicalName(file);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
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

// A copy saved, or none worth making; never a file that got no copy it should have.
bool isDone(const Job& job) {
    if (job.state == JobState::saved)
        return true;
    return (job.state == JobState::ready || job.state == JobState::unchanged) &&
           !job.holdsCopyToSave();
}

// One turn: compresses the files, saves and reports each, and leaves the list empty. Whether
// every file was done.
bool runTurn(QueueModel& engine, const std::vector<fs::path>& files, std::ostream& out) {
    engine.add(files);
    bool allDone = true;
    if (engine.alert()) {
        out << engine.alert()->message << "\n";
        allDone = false;
    }
    waitUntilSettled(engine);
    std::vector<UUID> ids;
    for (const auto& job : engine.jobs())
        ids.push_back(job.id);
    for (const auto& id : ids) {
        std::optional<std::string> failure;
        if (engine.canSave(id))
            failure = saveBeside(engine, id);
        const Job* job = engine.job(id);
        allDone = isDone(*job) && allDone;
        out << ConsoleReport::sentence(*job, failure) << "\n";
        engine.discard(id);
    }
    return allDone;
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

int HeadlessRun::launch(const std::vector<std::string>& arguments) {
    QCoreApplication::setApplicationName("Veltrin");
    if (arguments.empty()) {
        std::cerr << "Veltrin has no display to open its window on: give it the files to "
                     "compress, as in \"Veltrin photo.jpg\".\n";
        return noFiles;
    }
    return run(std::vector<fs::path>(arguments.begin(), arguments.end()), std::cout);
}

int HeadlessRun::run(const std::vector<fs::path>& files, std::ostream& out, QueueSetup setup) {
    int status = everyFileDone;
    std::vector<fs::path> compressed;
    for (const auto& file : distinct(files)) {
        if (const auto refusal = whyNotTaken(file)) {
            out << ConsoleReport::refused(file, *refusal) << "\n";
            status = someFileLeft;
        } else {
            compressed.push_back(file);
        }
    }
    QueueModel engine(std::move(setup));
    const auto turn = static_cast<std::size_t>(QueueAdmission::capacity);
    for (std::size_t first = 0; first < compressed.size(); first += turn) {
        const auto last = std::min(compressed.size(), first + turn);
        const std::vector<fs::path> batch(compressed.begin() + static_cast<std::ptrdiff_t>(first),
                                          compressed.begin() + static_cast<std::ptrdiff_t>(last));
        if (!runTurn(engine, batch, out))
            status = someFileLeft;
    }
    engine.shutdown();
    return status;
}

}  // namespace veltrin
