#include "VeltrinWorker/job/WorkerMain.h"

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/video/MovieTrial.h"
#include "VeltrinPlatform/files/AtomicFile.h"
#include "VeltrinPlatform/processes/ProgramFolder.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/job/RequestServer.h"
#include "VeltrinWorker/job/WorkerCommandLine.h"
#include "VeltrinWorker/lab/JpegliPrototype.h"
#include "VeltrinWorker/lab/LabLadder.h"

namespace veltrin {

namespace {

// A lab form's job: the report goes beside the result, and the result only says it is there.
WorkerJob labJob(const WorkerCommandLine& line, std::vector<long> settings,
                 std::vector<std::filesystem::path> candidates, std::string message) {
    return [report = line.result.string() + ".ladder.json", settings = std::move(settings),
            candidates = std::move(candidates),
            message = std::move(message)](const WorkerRequest& request) {
        // nlohmann's objects keep their keys sorted, and dump() without an indent is compact.
        writeAtomically(report, labLadder(Compressor(request), settings, candidates).dump());
        return WorkerResult(Outcome::ready, message, 0, 0);
    };
}

WorkerJob jobFor(const WorkerCommandLine& line) {
    switch (line.form) {
        case WorkerCommandLine::Form::normal:
            return [](const WorkerRequest& request) { return Compressor(request).run(); };
        case WorkerCommandLine::Form::jpegliPrototype:
            return [encoder = line.encoder](const WorkerRequest& request) {
                return encodeJpegliPrototype(Compressor(request), encoder);
            };
        case WorkerCommandLine::Form::labLadder:
            return labJob(line, line.settings, {}, "ladder");
        case WorkerCommandLine::Form::labJudge:
            return labJob(line, {}, line.candidates, "judged");
    }
    throw VeltrinError(FailureKind::internal, "Expected request and result paths");
}

}  // namespace

void workerMain(const std::vector<std::string>& arguments) {
    auto line = WorkerCommandLine::parse(arguments);
    if (!line)
        throw VeltrinError(FailureKind::internal, "Expected request and result paths");
    // A job's threads and tools run while its movie opens: the trial helper beside the worker
    // opens each movie first, so that no bound on an opening reaches them.
    MovieTrial::tryWith(programFolder() / "VeltrinMovieTrial");
    serve(line->request, line->result, jobFor(*line));
}

}  // namespace veltrin
