/*
 * Finds the smallest passing file by bisecting over encoder quality, and holds the settings per
 * codec, the tiling for the judge and the digest of the judge's code. `run` checks its input, then
 * lets `search` drive a `Bisection`, which calls the probe, remembers the visits and picks the
 * outcome from them. A probe that returns nothing ends the search, and the outcome still carries
 * what was found before. The digest covers a 64-bit ELF file whole, but a 64-bit Mach-O file
 * without what signing changes.
 */
#include "VeltrinCore/quality/ModernQualitySearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "VeltrinCore/PinnedDigests.h"
#include "VeltrinCore/base/RawValues.h"
#include "VeltrinCore/base/SHA256.h"

namespace veltrin::ModernQualitySearch {

namespace {

constexpr raw_values::Table<Codec, 3> codecNames{{
    {Codec::webp, "webp"},
    {Codec::avif, "avif"},
    {Codec::jpeg, "jpeg"},
}};

// One search's memo of visits; once a probe is declined no further probe is made.
class Bisection {
  public:
    // Holds references to both callbacks, so they must outlive the search.
    Bisection(double threshold, const Qualifies& qualifies, const Probe& probe)
        : threshold_(threshold), qualifies_(qualifies), probe_(probe) {}

    // Lowest passing quality in [low, high] when passing is monotone; false once stopped.
    bool bisect(int low, int high) {
        while (low <= high) {
            int mid = (low + high) / 2;
            auto visit = this->visit(mid);
            if (!visit)
                return false;
            // A pass looks for something lower, a failure for something higher: over 89 to 97 the
            // first probe is 93, and a pass there leaves 89 to 92.
            if (passes(*visit))
                high = mid - 1;
            else
                low = mid + 1;
        }
        return true;
    }

    std::optional<Visit> visit(int quality) {
        // Answering from the memo keeps a quality from being probed twice and from appearing twice
        // in `visited_`.
        if (auto known = memo_.find(quality); known != memo_.end())
            return known->second;
        auto visit = probe_(quality);
        if (!visit) {
            stopped_ = true;
            return std::nullopt;
        }
        memo_.emplace(quality, *visit);
        visited_.push_back(*visit);
        return visit;
    }

    // `qualifies_` is asked after the probe of that quality has run, so it may depend on what the
    // probe recorded.
    bool passes(const Visit& visit) const {
        return visit.meets(threshold_) && qualifies_(visit.quality);
    }

    bool anyPassed() const {
        for (const auto& visit : visited_) {
            if (passes(visit))
                return true;
        }
        return false;
    }

    Outcome outcome() const {
        std::optional<Visit> chosen;
        for (const auto& visit : visited_) {
            if (!passes(visit))
                continue;
            // The lower quality wins a tie in size, so the order of the visits does not affect the
            // choice.
            if (!chosen || visit.bytes < chosen->bytes ||
                (visit.bytes == chosen->bytes && visit.quality < chosen->quality))
                chosen = visit;
        }
        return Outcome{chosen, visited_, stopped_};
    }

  private:
    double threshold_;
    const Qualifies& qualifies_;
    const Probe& probe_;
    std::map<int, Visit> memo_;
    std::vector<Visit> visited_;
    bool stopped_ = false;
};

void search(Bisection& bisection, QualityRange range, int start) {
    auto first = bisection.visit(start);
    if (!first)
        return;
    if (bisection.passes(*first)) {
        bisection.bisect(range.lower, start - 1);
        return;
    }
    // The lower part is tried just when the upper one ran to its end without a pass, as passing
    // need not be monotone. For a start of 88 in 60 to 97 that means 89 to 97, then 60 to 87.
    if (bisection.bisect(start + 1, range.upper) && !bisection.anyPassed())
        bisection.bisect(range.lower, start - 1);
}

// Reads little-endian by starting at the highest byte; the caller must ensure that four bytes are
// there from `offset` on.
std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | bytes[offset + i];
    return value;
}

void zero(std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t count) {
    std::memset(bytes.data() + offset, 0, count);
}

// Reads five bytes unchecked, so `codeDigest` tests the length first; a 2 in the fifth marks the
// 64-bit class.
bool isELF64(std::span<const std::uint8_t> bytes) {
    return bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' && bytes[3] == 'F' &&
           bytes[4] == 2;
}

constexpr std::uint32_t machOMagic64 = 0xFEEDFACF;
constexpr std::uint32_t segment64Command = 0x19;
constexpr std::uint32_t codeSignatureCommand = 0x1D;
constexpr std::size_t machOHeaderBytes = 32;

// The Mach-O rule: hash everything before the signature blob, with the fields that signing
// rewrites (__LINKEDIT's vmsize and filesize, the signature's datasize) set to zero.
std::optional<std::string> machODigest(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    std::uint32_t commands = read32(bytes, 16);
    std::size_t offset = machOHeaderBytes;
    std::optional<std::uint32_t> signatureOffset;
    for (std::uint32_t i = 0; i < commands; ++i) {
        if (offset + 8 > bytes.size())
            return std::nullopt;
        std::uint32_t command = read32(bytes, offset);
        std::uint32_t size = read32(bytes, offset + 4);
        // A size of 0 would keep the walk on the same spot, and the subtraction cannot wrap
        // because `offset` was checked above.
        if (size < 8 || size > bytes.size() - offset)
            return std::nullopt;
        if (command == segment64Command && size >= 56) {
            const char* name = reinterpret_cast<const char*>(bytes.data() + offset + 8);
            // The name field has 16 bytes and no terminator when full, hence the bounded length.
            if (std::string_view(name, strnlen(name, 16)) == "__LINKEDIT") {
                zero(copy, offset + 32, 8);
                zero(copy, offset + 48, 8);
            }
        } else if (command == codeSignatureCommand && size >= 16) {
            signatureOffset = read32(bytes, offset + 8);
            zero(copy, offset + 12, 4);
        }
        offset += size;
    }
    // Without a signature there is no end point for the hash, so such a file gets no digest.
    if (!signatureOffset || *signatureOffset > bytes.size())
        return std::nullopt;
    return sha256Hex(std::span(copy).first(*signatureOffset));
}

}  // namespace

std::string_view rawValue(Codec codec) {
    return raw_values::rawOf(codecNames, codec);
}

std::optional<Codec> codecFromRawValue(std::string_view raw) {
    return raw_values::valueOf(codecNames, raw);
}

double threshold(Codec codec) {
    return codec == Codec::jpeg ? 2.0 : 1.5;
}

QualityRange balancedRange(Codec codec) {
    switch (codec) {
        case Codec::webp:
            return {80, 97};
        case Codec::avif:
            return {60, 90};
        case Codec::jpeg:
            break;
    }
    return {60, 97};
}

// The start must lie inside `balancedRange` of the same codec, or `run` gives up without a probe.
int firstProbe(Codec codec) {
    switch (codec) {
        case Codec::webp:
            return 94;
        case Codec::avif:
            return 85;
        case Codec::jpeg:
            break;
    }
    return 88;
}

int unjudgedQuality(Codec codec) {
    switch (codec) {
        case Codec::webp:
            return 85;
        case Codec::avif:
            return 70;
        case Codec::jpeg:
            break;
    }
    return 88;
}

Outcome run(QualityRange range, int startingAt, double threshold, const Qualifies& qualifies,
            const Probe& probe) {
    // `isfinite` turns away NaN too; the result is marked stopped though nothing was probed.
    if (!range.contains(startingAt) || !std::isfinite(threshold) || threshold < 0)
        return Outcome{std::nullopt, {}, true};
    Bisection bisection(threshold, qualifies, probe);
    search(bisection, range, startingAt);
    return bisection.outcome();
}

Outcome run(Codec codec, const Qualifies& qualifies, const Probe& probe) {
    return run(balancedRange(codec), firstProbe(codec), threshold(codec), qualifies, probe);
}

const std::string& tooSmallToCheck() {
    static const std::string sentence = "Original kept · an image under " +
                                        std::to_string(smallestJudgedSide) +
                                        " pixels on a side is too small to check";
    return sentence;
}

std::vector<Span> judgeSpans(std::int64_t length) {
    // Rounding up gives the fewest tiles whose cores fit in `tileSide`: a length of 2 × `tileSide`
    // + 1 makes three. The margins reach into the neighbouring cores and are clamped to the image
    // at both ends.
    std::int64_t tiles = length <= 0 ? 1 : (length + tileSide - 1) / tileSide;
    std::int64_t core = length <= 0 ? 0 : (length + tiles - 1) / tiles;
    std::vector<Span> spans;
    for (std::int64_t i = 0; i < tiles; ++i) {
        spans.push_back({std::max<std::int64_t>(0, i * core - tileMargin),
                         std::min(length, (i + 1) * core + tileMargin)});
    }
    return spans;
}

std::optional<std::string> codeDigest(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < machOHeaderBytes)
        return std::nullopt;
    if (isELF64(bytes))
        return sha256Hex(bytes);
    if (read32(bytes, 0) == machOMagic64)
        return machODigest(bytes);
    return std::nullopt;
}

std::string_view judgeCodeSHA256() {
    return pinned_digests::butteraugliMain;
}

// An empty pin or an absent digest never matches.
bool matchesPin(const std::optional<std::string>& digest, std::string_view pin) {
    return !pin.empty() && digest && *digest == pin;
}

}  // namespace veltrin::ModernQualitySearch
