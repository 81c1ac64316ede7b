#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/PNGSqueeze.h"

namespace veltrin {

// The PNG copy of a PNG source. Always makes the lossless oxipng copy "png-lossless.png" first,
// which (when smaller than the working copy) is the baseline. An opaque image then goes through
// the judged palette search: palette and posterized candidates made by VeltrinPalette, squeezed
// by oxipng, checked for transparency and scored by the pinned butteraugli judge on crops; the
// lightest candidate within the limit gets a thorough oxipng pass and wins only when strictly
// smaller than the baseline. Without a pinned judge one unjudged 256-colour copy is tried instead
// ("png-lossy.png"); an image with transparency keeps the baseline.
//
// `original` is the decoded source with its file's properties (whether it declares alpha, its
// profile); `to` is the output the image flow chose: the winner is copied there. Returns
// how the copy was made. The search's working files are removed whatever the outcome;
// "png-lossless.png", "png-lossy.png" and the search log "png-probes.tsv" stay. A search cut
// short for time sets `runState().searchStopped`. Throws the VeltrinError of a failed encode or
// validation, and the file system's error of a failed copy; a squeeze that runs past its
// deadline or the group's ceiling throws the time or the memory sentence. Runs on the
// job's thread, one tool at a time; the judge's files have fixed names, so no other judged search
// may share the scratch folder.
PNGRoute encodePNG(const JobContext& job, const DecodedImage& original,
                   const std::filesystem::path& to);

// The same within the given limits: the search's budget and what oxipng's squeezes may hold.
PNGRoute encodePNG(const JobContext& job, const DecodedImage& original,
                   const std::filesystem::path& to, const SqueezeLimits& limits);

// What the palette tool printed on its standard output: "colours <N> exact|approximate".
struct PaletteToolReport {
    std::optional<int> colours;  // only when the first of exactly three words is "colours"
    bool exact = false;          // the third of exactly three words is "exact"

    bool operator==(const PaletteToolReport&) const = default;
};
PaletteToolReport paletteToolReport(std::string_view output);

}  // namespace veltrin
