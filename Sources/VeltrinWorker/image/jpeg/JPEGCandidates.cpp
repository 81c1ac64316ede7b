/*
 * Makes the JPEG copies of a decoded image and chooses the one to deliver. encodeJPEG drives the
 * work: it gets a lossy copy from the search or from nativeJPEG, has optimizeJPEG rewrite that
 * copy and, where allowed, the job's input, then compares file sizes and moves the winner into
 * place. optimizeJPEG accepts a rewrite only when the decoded digests before and after agree. The
 * flow's set of lossless paths has to follow the files through these steps. Scratch names are
 * fixed, so calls sharing a scratch folder must run one after another.
 */
#include "VeltrinWorker/image/jpeg/JPEGCandidates.h"

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/quality/JPEGGlobalQuality.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinPlatform/files/QuietRemoval.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/ladders/LadderStage.h"
#include "VeltrinWorker/ladders/MozJPEGSearch.h"

namespace fs = std::filesystem;

namespace veltrin {

namespace {

// The decoded file is streamed in pieces of this size rather than held whole.
constexpr std::size_t digestChunkBytes = 8'000'000;

Clock::TimePoint deadline(const JobContext& job) {
    return job.budgetEnd();
}

// An empty file gives an empty string rather than nothing, which lets a JPEG without a profile
// still have a digest.
std::optional<std::string> readWhole(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return std::nullopt;
    return bytes;
}

std::optional<std::string> digestOf(const std::string& profile, const fs::path& decoded) {
    std::ifstream pixels(decoded, std::ios::binary);
    if (!pixels)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // Hashing the profile's length first fixes where the profile ends: profile "AB" with pixels
    // "C" and profile "A" with pixels "BC" would otherwise feed the same bytes.
    const auto header = "jpeg-profile-bytes=" + std::to_string(profile.size()) + "\n";
    EVP_DigestUpdate(context.get(), header.data(), header.size());
    EVP_DigestUpdate(context.get(), profile.data(), profile.size());
    std::vector<char> chunk(digestChunkBytes);
    // A short final read sets the fail state although bytes arrived, so gcount has to be asked
    // too. A file of 20,000,000 bytes is hashed as 8, 8 and 4 million; the read after that yields
    // 0 and ends the loop.
    while (pixels.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) ||
           pixels.gcount() > 0)
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(pixels.gcount()));
    if (pixels.bad())
        return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    std::string hex;
    std::array<char, 3> pair{};
    // SHA-256 gives 32 bytes and so 64 digits; the padding keeps leading zeros, writing 10 as
    // "0a".
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair.data(), pair.size(), "%02x", digest[i]);
        hex += pair.data();
    }
    return hex;
}

// The decoded digest of the working copy, from its decode staged as the reference when that is
// there (the working copy is rewritten without loss only while it is the reference itself).
std::optional<std::string> workingCopyDigest(const JobContext& job) {
    const auto pixels = job.scratch() / "jpeg-source.ppm";
    const auto profile = job.scratch() / "jpeg-source.icc";
    // The digest covers profile and pixels, so one staged file alone is not enough and the input
    // is decoded afresh.
    if (!fs::exists(pixels) || !fs::exists(profile))
        return decodedDigest(job, job.input());
    auto bytes = readWhole(profile);
    return bytes ? digestOf(*bytes, pixels) : std::nullopt;
}

}  // namespace

JPEGReference jpegReference(const DecodedImage& reference, bool grayscale) {
    return {reference.width(), reference.height(), reference.properties.iccProfile, grayscale};
}

fs::path nativeJPEG(const JobContext& job, const DecodedImage& image) {
    const auto file = job.scratch() / "native.jpg";
    try {
        JPEGEncoder::write(image.pixels, file, JPEGEncoder::defaultQuality,
                           image.properties.iccProfile);
    } catch (const VeltrinError&) {
        throw VeltrinError(FailureKind::internal, "JPEG encoding failed.");
    }
    return file;
}

std::optional<std::string> decodedDigest(const JobContext& job, const fs::path& jpeg) {
    const auto profile = job.scratch() / "jpeg-compare.icc";
    const auto decoded = job.scratch() / "jpeg-compare.ppm";
    std::optional<std::string> digest;
    try {
        if (job.tools()
                .tool(
                    "djpeg",
                    {"-rgb", "-icc", profile.string(), "-outfile", decoded.string(), jpeg.string()},
                    {.until = deadline(job)})
                .succeeded()) {
            // djpeg leaves an empty profile file for a JPEG that embeds none.
            if (auto bytes = readWhole(profile))
                digest = digestOf(*bytes, decoded);
        }
    } catch (const std::exception&) {
        // A tool that cannot be run counts like a JPEG that cannot be decoded, and the removals
        // below still happen.
        digest.reset();
    }
    removeQuietly(profile);
    removeQuietly(decoded);
    return digest;
}

bool optimizeJPEG(const JobContext& job, JPEGFlowState& flow, const fs::path& input,
                  const fs::path& output) {
    auto& lossless = flow.losslessJPEG;
    // Dropped before any work, so a failed rewrite cannot leave the path marked on behalf of an
    // earlier file.
    lossless.erase(output);
    bool optimized = false;
    try {
        optimized = job.tools()
                        .tool("jpegtran",
                              {"-copy", "icc", "-optimize", "-progressive", "-outfile",
                               output.string(), input.string()},
                              {.until = deadline(job)})
                        .succeeded();
    } catch (const std::exception&) {
        optimized = false;
    }
    if (!optimized) {
        removeQuietly(output);
        return false;
    }
    const auto before = input == job.input() ? workingCopyDigest(job) : decodedDigest(job, input);
    const auto after = decodedDigest(job, output);
    // Two absent digests would compare equal, so each must be present before the comparison means
    // anything.
    if (!before || !after || *before != *after) {
        removeQuietly(output);
        return false;
    }
    // The mark stands for equality with the working copy, not just with `input`: a rewrite of a
    // lossy candidate stays unmarked. finalJPEGIsValid accepts marked paths without measuring
    // them, so a wrong mark would skip that check.
    if (input == job.input() || lossless.contains(input))
        lossless.insert(output);
    return true;
}

bool encodeJPEG(JobContext& job, JPEGFlowState& flow, const DecodedImage& reference,
                const JPEGReference& judged, bool stagedPixels, std::int64_t sourceBytes,
                const fs::path& output) {
    const auto budget = job.timeBudget();
    std::optional<fs::path> candidate;
    double encodeSeconds = 0;
    if (canMeasureGlobalJPEG(job, reference.width(), reference.height())) {
        // Below 11 pixels a side there is no SSIM window to search with.
        if (reference.width() < 11 || reference.height() < 11) {
            candidate = nativeJPEG(job, reference);
        } else {
            auto searched = searchedJPEG(job, flow, judged, judged.gray, stagedPixels,
                                         [&job, &reference] { return nativeJPEG(job, reference); });
            candidate = searched.file;
            encodeSeconds = searched.encodeSeconds;
        }
    } else {
        // No lossy copy is made when it could not be measured; the lossless rewrite below may
        // still be tried.
        flow.qualityDisclosure = unmeasuredDisclosure(job);
    }

    std::optional<fs::path> best = candidate;
    const auto optimizedCandidate = job.scratch() / "native-optimized.jpg";
    const auto optimizedOriginal = job.scratch() / "original-optimized.jpg";
    std::optional<double> passSeconds;
    // The encoding time serves as the estimate for this pass; it is 0 for tiny images, which skip
    // the search.
    if (candidate && job.secondsSinceStart() + encodeSeconds <= budget) {
        const auto start = job.clock().now();
        if (optimizeJPEG(job, flow, *candidate, optimizedCandidate) &&
            fileSize(optimizedCandidate) < fileSize(*candidate))
            best = optimizedCandidate;
        // Taken even when the rewrite is rejected or no smaller, so the next time check can use a
        // measured pass.
        passSeconds = job.clock().secondsSince(start);
    }
    if (!stagedPixels &&
        job.secondsSinceStart() + SearchBudget::jpegtranPassSeconds(encodeSeconds, passSeconds) <=
            budget &&
        optimizeJPEG(job, flow, job.input(), optimizedOriginal)) {
        // A rewrite of 110,000 bytes replaces a best copy of 100,000, since 100,000 × 11 equals
        // 110,000 × 10, but a copy of 99,999 bytes stays. The integer products avoid rounding at
        // that limit.
        const auto rewriteBytes = fileSize(optimizedOriginal);
        // A lossy copy stays only while it is more than a tenth lighter than the lossless one.
        if (rewriteBytes < sourceBytes && (!best || fileSize(*best) * 11 >= rewriteBytes * 10))
            best = optimizedOriginal;
    }
    // Both rewrite paths are listed whether or not their passes ran. With no best file, every
    // candidate differs from it and is removed.
    for (const auto& file :
         {candidate, std::optional(optimizedCandidate), std::optional(optimizedOriginal)}) {
        if (file && file != best)
            removeQuietly(*file);
    }

    if (!best) {
        // With staged pixels the working copy does not stand for the reference, so it is not
        // copied and the caller keeps the original.
        if (stagedPixels)
            return false;
        fs::copy_file(job.input(), output, fs::copy_options::overwrite_existing);
        // This byte-for-byte copy earns the mark without a digest comparison.
        flow.losslessJPEG.insert(output);
        return true;
    }
    // The move carries any lossless mark along but fails if `output` already exists, unlike the
    // copy above, which overwrites.
    moveJPEG(flow, *best, output);
    return true;
}

}  // namespace veltrin
