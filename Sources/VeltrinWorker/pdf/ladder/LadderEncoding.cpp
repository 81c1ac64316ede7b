/*
 * Turns the JPEG image streams of a PDF job into files, re-encodes them and has qpdf write a
 * document that carries the new streams. An item goes through in order: stage unwraps and checks
 * its stored JPEG and fills in source, beat and sampling, encode works from that source and caches
 * the result in the item, and write takes pairs of items and encodings. Scratch space is checked
 * before each of these steps, the clock only before a batch is staged.
 */
#include "VeltrinWorker/pdf/ladder/LadderEncoding.h"

#include <algorithm>
#include <limits>
#include <span>

#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/pdf/PDFJPEGHeader.h"
#include "VeltrinCore/pdf/PDFStreamWrappers.h"
#include "VeltrinCore/pdf/ladder/LadderReport.h"
#include "VeltrinCore/pdf/ladder/LadderStreams.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/pdf/ladder/LadderPreparation.h"

namespace veltrin::LadderEncoding {
namespace {

using Item = InPlaceLadder::Item;

constexpr std::size_t headerWindow = 1'000'000;

// Undoes every filter but the last, which leaves the JPEG itself: with FlateDecode then DCTDecode
// only FlateDecode is undone. The filter list must not be empty, since end() - 1 would then be
// invalid; stageOne checks this first.
std::optional<std::vector<std::uint8_t>> unwrapped(const std::vector<std::uint8_t>& stored,
                                                   const PDFImageCandidate& candidate) {
    std::vector<std::string> wrappers(candidate.filters.begin(), candidate.filters.end() - 1);
    return PDFStreamWrappers::decode(stored, wrappers);
}

bool declared(const std::optional<PDFJPEGHeader>& header, const PDFImageCandidate& candidate) {
    return header && header->precision == 8 && header->components == candidate.components &&
           header->width == candidate.width && header->height == candidate.height;
}

bool stageOne(const InPlaceLadder& ladder, Item& item,
              const std::map<std::string, std::filesystem::path>& files,
              const std::string& prefix) {
    const auto file = files.find(item.candidate.reference);
    if (file == files.end() || item.candidate.filters.empty())
        return false;
    const auto stored = LadderPreparation::takeDataFile(ladder, file->second, prefix,
                                                        std::numeric_limits<std::int64_t>::max());
    const auto jpeg = stored ? unwrapped(*stored, item.candidate) : std::nullopt;
    if (!jpeg)
        return false;
    const auto window = std::span(*jpeg).first(std::min(jpeg->size(), headerWindow));
    const auto header = PDFJPEGHeader::parse(window);
    if (!declared(header, item.candidate))
        return false;
    // A failed write costs only this item: false lets stageBatch mark it unusable, where an
    // exception would be rethrown by parallel and end the staging.
    try {
        writeContents(item.source, {reinterpret_cast<const char*>(jpeg->data()), jpeg->size()});
    } catch (const std::exception&) {
        return false;
    }
    // The smaller size counts: a JPEG of 100,000 bytes that its wrapper stores as 90,000 gives a
    // beat of 90,000.
    item.beat = std::min(static_cast<std::int64_t>(jpeg->size()), item.candidate.storedBytes);
    item.sampling = header->sampling.value_or("444");
    item.ready = true;
    return true;
}

std::int64_t storedBytes(const std::vector<Item*>& items) {
    std::int64_t bytes = 0;
    for (const auto* item : items)
        bytes += item->candidate.storedBytes;
    return bytes;
}

void giveUp(InPlaceLadder& ladder, const std::vector<Item*>& rest) {
    // The clock is read once so that every note and the flag below name the same cause. With both
    // limits reached, time is the one recorded.
    const bool inTime = ladder.age() < ladder.hardStop();
    for (auto* item : rest) {
        item->unusable = true;
        item->note = inTime ? "no disk left for the ladder" : "no time left to read the image";
    }
    if (inTime)
        ladder.setDiskStopped();
    else
        ladder.setTimeStopped();
}

void stageBatch(InPlaceLadder& ladder, const std::vector<Item*>& batch, std::size_t k) {
    const auto prefix = "ladder-stored-" + std::to_string(k);
    std::vector<std::string> references;
    for (const auto* item : batch)
        references.push_back(item->candidate.reference);
    const auto files =
        LadderPreparation::extract(ladder, references, "none", prefix, ladder.hardStop());
    // Each iteration changes only its own item, so no lock is taken here. The sweep has to wait
    // until parallel returns, because the iterations still read the extracted files.
    ladder.parallel(
        batch.size(), [&](std::size_t i) { return batch[i]->weight(); },
        [&](std::size_t i) {
            if (!stageOne(ladder, *batch[i], files, prefix)) {
                batch[i]->unusable = true;
                batch[i]->note = "JPEG not readable as declared";
            }
        });
    LadderPreparation::sweep(ladder, prefix);
}

// Whether `program` ran and succeeded.
bool ran(const InPlaceLadder& ladder, const std::filesystem::path& program,
         const std::vector<std::string>& arguments) {
    try {
        return ladder.job().tools().toolAt(program, arguments).succeeded();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<InPlaceLadder::Encoded> encoded(const InPlaceLadder& ladder, Item& item,
                                              std::int64_t quality) {
    const auto& job = ladder.job();
    std::filesystem::path djpeg;
    try {
        djpeg = job.tools().helper("djpeg");
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!ran(ladder, djpeg, {"-outfile", item.pixels.string(), item.source.string()}))
        return std::nullopt;
    const auto out = job.scratch() / ("ladder-" + item.pixels.stem().string() + "-q" +
                                      std::to_string(quality) + ".jpg");
    // Without this, a cjpegli run that reports success but writes nothing could pass off an older
    // file as the new rung.
    removeQuietly(out);
    std::vector<std::string> arguments{item.pixels.string(), out.string(), "--quiet", "-q",
                                       std::to_string(quality)};
    // Only three-component images have chroma to subsample; they are given the sampling of their
    // source instead of cjpegli's default.
    if (item.candidate.components == 3)
        arguments.push_back("--chroma_subsampling=" + item.sampling);
    if (!ran(ladder, ladder.programs().cjpegli, arguments))
        return std::nullopt;
    const auto bytes = contentsOf(out);
    if (!bytes || bytes->empty())
        return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    return InPlaceLadder::Encoded{out, static_cast<std::int64_t>(bytes->size()),
                                  sha256Hex({data, bytes->size()})};
}

bool rewrite(const InPlaceLadder& ladder, const std::filesystem::path& update,
             const std::filesystem::path& target) {
    try {
        return ladder.job()
            .tools()
            .tool("qpdf",
                  {"--update-from-json=" + update.string(), "--compression-level=9",
                   "--object-streams=generate", ladder.job().input().string(), target.string()})
            .succeeded();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void stage(InPlaceLadder& ladder, const std::vector<Item*>& items) {
    std::vector<Item*> pending;
    std::copy_if(items.begin(), items.end(), std::back_inserter(pending),
                 [](const Item* item) { return !item->ready && !item->unusable; });
    std::vector<std::int64_t> stored;
    for (const auto* item : pending)
        stored.push_back(item->candidate.storedBytes);
    const auto batches = LadderStreams::stagingBatches(stored);
    for (std::size_t k = 0; k < batches.size(); ++k) {
        std::vector<Item*> batch;
        for (const auto position : batches[k])
            batch.push_back(pending[position]);
        // For a 10 MB working copy and a batch of 3 MB stored, 16 MB must still fit. The check is
        // repeated for each batch because time and scratch use move on as batches are staged.
        if (ladder.age() >= ladder.hardStop() ||
            ladder.wouldOverflow(ladder.inputBytes() + 2 * storedBytes(batch))) {
            // Relies on the batches covering pending in ascending runs: with {0,1}, {2,3}, {4} and
            // a stop at the second, items 2, 3 and 4 are given up, while 0 and 1 keep the state
            // staging gave them.
            giveUp(ladder, {pending.begin() + static_cast<std::ptrdiff_t>(batches[k].front()),
                            pending.end()});
            return;
        }
        stageBatch(ladder, batch, k + 1);
    }
}

// `rung` is an index into the rules' ladder, not a quality; an uncached one outside the ladder
// makes at() throw. Only successes are cached, so a failed rung is tried anew on the next call.
std::optional<InPlaceLadder::Encoded> encode(InPlaceLadder& ladder, Item& item, std::int64_t rung) {
    if (const auto cached = item.encoded.find(rung); cached != item.encoded.end())
        return cached->second;
    const auto& candidate = item.candidate;
    // Room for the decoded pixels at one byte per component plus twice the stored size: 2000 x
    // 1000 x 3 with 400,000 stored bytes needs 6,800,000.
    const auto need =
        candidate.width * candidate.height * candidate.components + 2 * candidate.storedBytes;
    if (ladder.wouldOverflow(need)) {
        ladder.setDiskStopped();
        return std::nullopt;
    }
    auto result = encoded(ladder, item, ladder.rules().ladder.at(static_cast<std::size_t>(rung)));
    // Removed after success and failure alike; the next rung decodes item.source again.
    removeQuietly(item.pixels);
    if (result)
        item.encoded[rung] = *result;
    return result;
}

bool write(InPlaceLadder& ladder,
           const std::vector<std::pair<Item*, InPlaceLadder::Encoded>>& pairs,
           const std::filesystem::path& target) {
    std::vector<std::pair<const Item*, InPlaceLadder::Encoded>> entries(pairs.begin(), pairs.end());
    if (ladder.wouldOverflow(ladder.inputBytes())) {
        ladder.setDiskStopped();
        return false;
    }
    if (entries.empty()) {
        removeQuietly(target);
        return false;
    }
    // The name is fixed within the job's scratch folder, so two writes of one job must not
    // overlap.
    const auto update = ladder.job().scratch() / "ladder-update.json";
    bool written = false;
    try {
        writeContents(update, LadderReport::updateDocument(entries));
        written = rewrite(ladder, update, target);
    } catch (const std::exception&) {
        written = false;
    }
    removeQuietly(update);
    if (!written)
        removeQuietly(target);
    return written;
}

}  // namespace veltrin::LadderEncoding
