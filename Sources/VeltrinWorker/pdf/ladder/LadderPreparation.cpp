/*
 * Fetches PDF streams as bytes and picks the images the ladder will search. qpdf writes the wanted
 * streams as files in the scratch folder, with a JSON that names them; extract runs it,
 * takeDataFile reads and removes one file, and sweep clears what is left under a prefix.
 * contentStreams takes these three steps for each batch, and prepare hands the decoded content to
 * the placement walk and then the walk to the selection. Failed or late extractions show up as
 * missing streams, which the walk can then report as problems.
 */
#include "VeltrinWorker/pdf/ladder/LadderPreparation.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "VeltrinCore/pdf/BoundedJSON.h"
#include "VeltrinCore/pdf/PDFImageCandidates.h"
#include "VeltrinCore/pdf/PDFImagePlacements.h"
#include "VeltrinCore/pdf/ladder/LadderSelection.h"
#include "VeltrinCore/pdf/ladder/LadderStreams.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/files/StreamDataFile.h"
#include "VeltrinWorker/job/JobContext.h"

namespace veltrin::LadderPreparation {
namespace {

// Deeper than any object the ladder asks for; the bound keeps a hostile file's JSON shallow.
constexpr int deepestJSON = 200;

// Both limits are seconds since the job started, and the earlier one wins: with a budget deadline
// of 30 and a `deadline` of 40, qpdf must end 30 seconds after the start.
Clock::TimePoint until(const JobContext& job, double deadline) {
    return job.started() + Clock::seconds(std::min(job.detailBudget().deadline(), deadline));
}

// Loops because one read may return fewer bytes than asked. `size` must not be negative; a size of
// 0 gives an empty vector without reading.
std::optional<std::vector<std::uint8_t>> readAll(int descriptor, std::int64_t size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto got = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        // Zero means the file ended before `size` bytes and a negative value is an error; in both
        // cases the partly filled buffer is dropped.
        if (got <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::map<std::string, std::filesystem::path> runExtraction(
    InPlaceLadder& ladder, const std::vector<std::string>& references, std::string_view decodeLevel,
    const std::string& prefix, double deadline) {
    const auto& job = ladder.job();
    const auto json = job.scratch() / (prefix + ".json");
    const auto arguments = LadderStreams::extractArguments(
        references, decodeLevel, (job.scratch() / prefix).string(), job.input().string());
    if (!job.tools()
             .tool("qpdf", arguments, {.output = json, .until = until(job, deadline)})
             .succeeded())
        return {};
    // The size is bounded before parsing and the depth during it; breaking either bound costs the
    // whole extraction, since the JSON is what says which file holds which stream.
    const auto text = boundedContentsOf(json, PDFSemanticGraph::mostJSONBytes);
    const auto parsed = text ? parseBoundedJSON(*text, deepestJSON) : std::nullopt;
    if (!parsed)
        return {};
    std::map<std::string, std::filesystem::path> files;
    for (const auto& [reference, file] : LadderStreams::dataFiles(*parsed, references))
        files[reference] = file;
    return files;
}

}  // namespace

std::map<std::string, std::filesystem::path> extract(InPlaceLadder& ladder,
                                                     const std::vector<std::string>& references,
                                                     std::string_view decodeLevel,
                                                     const std::string& prefix, double deadline) {
    if (references.empty())
        return {};
    std::map<std::string, std::filesystem::path> files;
    // At or past the deadline qpdf is not started, but control still reaches the check below, so
    // the skipped extraction is marked as stopped by time.
    if (ladder.age() < deadline) {
        try {
            files = runExtraction(ladder, references, decodeLevel, prefix, deadline);
        } catch (const std::exception&) {
            files.clear();
        }
        // sweep matches the prefix followed by a dash and would miss this name, so the JSON is
        // removed here, after success and failure alike.
        removeQuietly(ladder.job().scratch() / (prefix + ".json"));
    }
    // Streams not read by the deadline leave images the ladder cannot try.
    if (ladder.age() >= deadline)
        ladder.setTimeStopped();
    return files;
}

std::optional<std::vector<std::uint8_t>> takeDataFile(const InPlaceLadder& ladder,
                                                      const std::filesystem::path& file,
                                                      const std::string& prefix,
                                                      std::int64_t limit) {
    try {
        // Must come before the removal: a file refused here throws, which skips removeQuietly and
        // leaves that file in place.
        StreamDataFile data(file, ladder.job().scratch(), prefix + "-");
        // The open descriptor keeps the bytes readable once the name is gone, and removing it now
        // also covers the return for a file over the limit.
        removeQuietly(file);
        // Checked before readAll allocates a buffer of this size.
        if (data.size() > limit)
            return std::nullopt;
        return readAll(data.descriptor(), data.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The dash keeps batches apart: "ladder-content-1-" does not match the files of
// "ladder-content-10".
void sweep(const InPlaceLadder& ladder, const std::string& prefix) {
    removeStartingWith(ladder.job().scratch(), prefix + "-");
}

std::map<std::string, std::vector<std::uint8_t>> contentStreams(InPlaceLadder& ladder) {
    std::map<std::string, std::vector<std::uint8_t>> streams;
    const auto batches = LadderStreams::contentBatches(
        LadderStreams::contentStreams(ladder.objects(), ladder.pages()));
    for (std::size_t k = 1; k <= batches.size(); ++k) {
        const auto prefix = "ladder-content-" + std::to_string(k);
        const auto files =
            extract(ladder, batches[k - 1], "generalized", prefix, ladder.hardStop());
        for (const auto& [reference, file] : files) {
            // A stream that is too large or unreadable gets no entry, which the walk's lookup
            // later sees as a null pointer.
            auto bytes = takeDataFile(ladder, file, prefix, LadderStreams::mostDecodedContentBytes);
            if (bytes)
                streams[reference] = std::move(*bytes);
        }
        sweep(ladder, prefix);
    }
    return streams;
}

std::vector<InPlaceLadder::Item> prepare(InPlaceLadder& ladder, nlohmann::json& report) {
    const auto& rules = ladder.rules();
    auto scan = PDFImageCandidates::scan(ladder.objects(), rules.minSide, rules.maxPixels);
    report.update(LadderSelection::scanReport(scan));
    if (ladder.age() >= ladder.latestProbeStart()) {
        report["stopped"] = "no time left to read the file's content";
        ladder.setTimeStopped();
        return {};
    }
    const auto streams = contentStreams(ladder);
    report["contentStreams"] = streams.size();
    // The callback hands out pointers into `streams`, so that map must stay unchanged and alive
    // while the walk runs.
    const auto walk = PDFImagePlacements::find(
        ladder.objects(), ladder.pages(),
        [&](const std::string& reference) -> const std::vector<std::uint8_t>* {
            const auto found = streams.find(reference);
            return found == streams.end() ? nullptr : &found->second;
        });
    report["walkProblems"] = walk.problems;
    // One problem is enough to give up, because content that was not read could draw an image
    // somewhere the selection does not know of.
    if (!walk.problems.empty()) {
        report["stopped"] = "content walk incomplete";
        return {};
    }
    // The candidates are moved out of `scan` here, so scanReport has to run earlier.
    auto selection = LadderSelection::select(std::move(scan.candidates), walk,
                                             PDFImagePlacements::referenceCounts(ladder.objects()),
                                             rules, ladder.job().scratch());
    for (const auto& excluded : selection.excluded)
        ladder.note(excluded.reason, excluded.candidate);
    report["searched"] = selection.items.size();
    return std::move(selection.items);
}

}  // namespace veltrin::LadderPreparation
