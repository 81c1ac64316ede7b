#include "Veltrin/app/HeadlessRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <iostream>
#include <optional>

#include "Veltrin/engine/QueueModel.h"
#include "VeltrinCore/queue/QueueAdmission.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinPlatform/files/CanonicalName.h"
#include "VeltrinPlatform/files/PosixFileSystem.h"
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
    // The name the same file was given as before, when it was: this one only gets its line.
    std::optional<fs::path> sameAs;

    // Whether the engine compresses the file under this name.
    bool isCompressed() const { return !refusal && !sameAs; }
};

// Every name given, in order; each file is compressed once, by its canonical name, under the
// name it was first given, and each later name of it is the same file as that one.
std::vector<Given> givenNames(const std::vector<fs::path>& files) {
    std::vector<Given> given;
    for (const auto& name : files) {
        auto file = canonicalName(name);
        const auto first = std::find_if(given.begin(), given.end(),
                                        [&](const Given& each) { return each.file == file; });
        if (first == given.end())
            given.push_back({name, file, whyNotTaken(file), std::nullopt});
        else
            given.push_back({name, file, std::nullopt, first->name});
    }
    return given;
}

// Saves the job's copy beside its original; where that folder cannot take it, the folder
// question is answered with that same folder, so the copy is saved nowhere else. Why a save
// failed, or nothing.
std::optional<ConsoleReport::SaveFailure> saveBeside(QueueModel& engine, const UUID& id) {
    const auto folder = engine.job(id)->source.parent_path();
    engine.chooseFolder = [folder](const SaveFolderRequest&) { return folder; };
    engine.setAlert(std::nullopt);
    if (engine.save(id) || !engine.alert())
        return std::nullopt;
    const auto& sentence = engine.alert()->message;
    // The window says a read-only file system is a folder Veltrin may not write in.
    return ConsoleReport::SaveFailure(
        sentence, sentence == Refusals::saveNotAllowed && isOnReadOnlyFileSystem(folder));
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
        if (each.isCompressed())
            files.push_back(each.file);
    engine.add(files);
    bool allDone = true;
    if (engine.alert()) {
        out << engine.alert()->message << "\n";
        allDone = false;
    }
    waitUntilSettled(engine);
    for (const auto& each : turn) {
        if (each.sameAs) {
            out << ConsoleReport::sameFile(each.name, *each.sameAs) << "\n";
            continue;
        }
        if (each.refusal) {
            out << ConsoleReport::refused(each.name, *each.refusal) << "\n";
            allDone = false;
            continue;
        }
        const Job* job = jobOf(engine, each.file);
        if (!job)
            continue;
        const auto id = job->id;
        std::optional<ConsoleReport::SaveFailure> failure;
        // Tried whatever the last look at the original found: the save says why it cannot be.
        if (job->holdsCopyToSave())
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
    const auto all = givenNames(files);
    for (std::size_t at = 0; at < all.size(); ++at) {
        turn.push_back(all[at]);
        compressed += all[at].isCompressed() ? 1 : 0;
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
