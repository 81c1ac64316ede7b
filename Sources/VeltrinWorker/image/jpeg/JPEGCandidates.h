#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "VeltrinMedia/image/DecodedImage.h"
#include "VeltrinWorker/image/jpeg/JPEGFinishing.h"

namespace veltrin {

class JobContext;

// The JPEG copies of a JPEG job when the Balanced-next ladder does not apply: the searched
// mozjpeg copy (the system encoder's for tiny images), lossless jpegtran rewrites of it and of
// the working copy, and the choice between them.

// How the JPEG judges read `reference`'s pixels: its size, its colour space, whether gray.
JPEGReference jpegReference(const DecodedImage& reference, bool grayscale);

// Writes the system encoder's copy of `image` (libjpeg-turbo at quality 82, its profile
// embedded) as "native.jpg" in the scratch folder and answers its path. Throws "JPEG encoding
// failed." when the encoder fails.
std::filesystem::path nativeJPEG(const JobContext& job, const DecodedImage& image);

// Puts the best JPEG copy of `reference`, judged against the reference pixels read as `judged`
// says, at `output` and answers true, or answers false when the original is to be kept (then
// the flow's qualityDisclosure may say why). A lossless rewrite of the working copy is tried
// only when `stagedPixels` is false (the working copy still holds the reference pixels), and a
// lossy copy must be more than a tenth smaller to beat it. Without any smaller copy the working
// copy itself is copied to `output` and marked lossless in `flow`. Every candidate that is not
// chosen is removed. Throws the search's, the encoder's and the file system's errors.
bool encodeJPEG(JobContext& job, JPEGFlowState& flow, const DecodedImage& reference,
                const JPEGReference& judged, bool stagedPixels, std::int64_t sourceBytes,
                const std::filesystem::path& output);

// Rewrites `input` with jpegtran (optimised, progressive, ICC profile kept) to `output` and
// answers true only when the rewrite decodes to the same pixels with the same profile. The
// output loses any lossless mark in `flow` first, and gains one when `input` is the working copy
// or is itself marked. On false nothing is left at `output`. Never throws for a tool's failure.
// The working copy is rewritten only while it is the reference itself, so its decode is read
// from the staged reference ("jpeg-source.ppm" and "jpeg-source.icc") when both are there.
bool optimizeJPEG(const JobContext& job, JPEGFlowState& flow, const std::filesystem::path& input,
                  const std::filesystem::path& output);

// The SHA-256 (hexadecimal) over a JPEG's embedded profile and decoded pixels, so two JPEGs
// have equal digests only when they decode alike and carry the same profile; nothing when djpeg
// cannot decode it. The decode files "jpeg-compare.ppm" and "jpeg-compare.icc" never remain.
std::optional<std::string> decodedDigest(const JobContext& job, const std::filesystem::path& jpeg);

}  // namespace veltrin
