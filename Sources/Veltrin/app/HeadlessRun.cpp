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

// A file as the command line gave it, and what is known of it before any work.
struct Given {
    fs::path name;                            // as given: what its line begins with
    fs::path file;                            // its canonical name: what the engine is given
    std::optional<std::string_view> refusal;  // why it is not compressed at all, or nothing
};

// Each file once, by its canonical name, under the name it was first given, in that order.
std::vector<Given> distinct(const std::vector<fs::path>& files) {
    std::vector<Given> given;
    for (const auto& name : files) {
        auto file = canonicalName(name);
        if (std::none_of(given.begin(), given.end(),
                         [&](const Given& each) { return each.file == file; }))
            given.push_back({name, file, whyNotTaken(file)});
    }
    return given;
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

// A copy saved, or none worth making; never a file that got no copy it should have, nor one
// whose time ran out before a copy could be judged.
bool isDone(const Job& job) {
    if (job.state == JobState::saved)
        return true;
    return !job.holdsCopyToSave() && job.outcome() == FileOutcome::alreadySmall;
}

const Job* jobOf(const QueueModel& engine, const fs::path& file) {
    const auto& jobs = engine.jobs();
    const auto found =
        std::find_if(jobs.begin(), jobs.end(), [&](const Job& job) { return job.source == file; });
    return found == jobs.end() ? nullptr : &*found;
}

// One turn: compresses the files that are not refused, saves each copy, prints one line per
// file in the order given, refusals among them, and leaves the list empty. Whether every file
// was done.
bool runTurn(QueueModel& engine, const std::vector<Given>& turn, std::ostream& out) {
    std::vector<fs::path> files;
    for (const auto& each : turn)
        if (!each.refusal)
            files.push_back(each.file);
    engine.add(files);
    bool allDone = true;
    if (engine.alert()) {
        out << engine.alert()->message << "\n";
        allDone = false;
    }
    waitUntilSettled(engine);
    for (const auto& each : turn) {
        if (each.refusal) {
            out << ConsoleReport::refused(each.name, *each.refusal) << "\n";
            allDone = false;
            continue;
        }
        const Job* job = jobOf(engine, each.file);
        if (!job)
            continue;
        const auto id = job->id;
        std::optional<std::string> failure;
        if (engine.canSave(id))
            failure = saveBeside(engine, id);
        job = engine.job(id);
        allDone = isDone(*job) && allDone;
        out << ConsoleReport::sentence(each.name, *job, failure) << "\n";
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
    QueueModel engine(std::move(setup));
    // Each turn compresses as many files as the list holds, with the refused ones among them.
    std::vector<Given> turn;
    int compressed = 0;
    const auto all = distinct(files);
    for (std::size_t at = 0; at < all.size(); ++at) {
        turn.push_back(all[at]);
        compressed += all[at].refusal ? 0 : 1;
        if (compressed < QueueAdmission::capacity && at + 1 < all.size())
            continue;
        if (!runTurn(engine, turn, out))
            status = someFileLeft;
        turn.clear();
        compressed = 0;
    }
    engine.shutdown();
    return status;
}

}  // namespace veltrin
