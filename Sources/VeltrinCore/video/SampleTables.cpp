#include "VeltrinCore/video/SampleTables.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "VeltrinCore/base/Saturating.h"
#include "VeltrinCore/video/BoxType.h"

namespace veltrin::SampleTables {

namespace {

using saturating::product;
using saturating::sum;

// No movie comes near: a two-hour recording cut into one fragment per frame at 60 frames a
// second has about 3.5 million boxes.
constexpr std::uint64_t largestBoxCount = std::uint64_t{1} << 25;
// Compressed QuickTime sound counted in frames: IMA 4:1 packs 64 frames of one channel into 34
// bytes, MACE 6:1 six into one, QDesign at its lowest rates about 40 into one.
constexpr std::uint64_t framesPerByte = 64;

// The file read a block at a time, so walking the headers of one region reads it once.
class BufferedBytes {
  public:
    explicit BufferedBytes(const ByteSource& source) : source_(source), size_(source.size()) {}

    std::uint64_t size() const { return size_; }

    // `count` bytes (1 to 8) at `at` as a big-endian number; nothing past the end.
    std::optional<std::uint64_t> number(std::uint64_t at, int count) {
        const auto length = static_cast<std::uint64_t>(count);
        if (at > size_ || size_ - at < length)
            return std::nullopt;
        if (at < start_ || at - start_ + length > block_.size())
            refill(at);
        if (at - start_ + length > block_.size())
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < length; ++i)
            value = value << 8 | block_[at - start_ + i];
        return value;
    }

  private:
    static constexpr std::size_t blockBytes = 64 * 1024;

    void refill(std::uint64_t at) {
        block_.resize(blockBytes);
        block_.resize(source_.readAt(at, block_));
        start_ = at;
    }

    const ByteSource& source_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<unsigned char> block_;
};

struct Box {
    std::uint32_t type = 0;
    std::uint64_t payload = 0;
    std::uint64_t end = 0;  // cut at the end of the box or file that holds it
};

// One walk over a file's boxes, adding up what its tables claim.
class Claims {
  public:
    explicit Claims(const ByteSource& source) : bytes_(source) {}

    bool fit() {
        eachChild(0, bytes_.size(), [&](const Box& box) {
            if (box.type == boxType("moov"))
                movie(box);
            else if (box.type == boxType("moof"))
                fragment(box);
            return true;
        });
        return !overrun_ && sixtyFourths_ <= product(bytes_.size(), 64);
    }

  private:
    // Calls `visit` with each box in [begin, end), cut at `end`, until it answers false or a
    // header cannot be read. Holds one box at a time, however many the range has.
    template <class Visit>
    void eachChild(std::uint64_t begin, std::uint64_t end, Visit visit) {
        for (std::uint64_t at = begin; !overrun_ && end - at >= 8;) {
            if (++boxes_ > largestBoxCount) {
                overrun_ = true;
                return;
            }
            auto size = bytes_.number(at, 4);
            const auto type = bytes_.number(at + 4, 4);
            std::uint64_t header = 8;
            if (size == 1) {
                header = 16;
                size = end - at >= 16 ? bytes_.number(at + 8, 8) : std::nullopt;
            } else if (size == 0) {
                size = end - at;
            }
            if (!size || !type || *size < header)
                return;
            const auto boxEnd = *size > end - at ? end : at + *size;
            if (!visit(Box{static_cast<std::uint32_t>(*type), at + header, boxEnd}))
                return;
            at = boxEnd;
        }
    }

    std::optional<Box> child(const Box& parent, std::uint32_t type) {
        std::optional<Box> found;
        eachChild(parent.payload, parent.end, [&](const Box& box) {
            if (box.type == type)
                found = box;
            return !found;
        });
        return found;
    }

    // The 4-byte field `at` bytes into a full box's payload (4: the entry count that follows its
    // version and flags); nothing, and an overrun, when the box is too short to hold it.
    std::optional<std::uint64_t> field(const Box& table, std::uint64_t at = 4) {
        auto value = table.end - table.payload >= at + 4 ? bytes_.number(table.payload + at, 4)
                                                         : std::nullopt;
        overrun_ = overrun_ || !value;
        return value;
    }

    // Notes an overrun when `entries` of `entryBytes` after `headerBytes` overflow `table`.
    void needRoom(const Box& table, std::uint64_t headerBytes, std::uint64_t entries,
                  std::uint64_t entryBytes) {
        const auto needed = sum(headerBytes, product(entries, entryBytes));
        overrun_ = overrun_ || needed > table.end - table.payload;
    }

    void movie(const Box& moov) {
        eachChild(moov.payload, moov.end, [&](const Box& box) {
            if (box.type == boxType("trak"))
                track(box);
            return true;
        });
    }

    void track(const Box& trak) {
        const auto media = child(trak, boxType("mdia"));
        if (!media)
            return;
        const auto handler = child(*media, boxType("hdlr"));
        const bool sound = handler && handler->end - handler->payload >= 12 &&
                           bytes_.number(handler->payload + 8, 4) == boxType("soun");
        const auto information = child(*media, boxType("minf"));
        const auto tables = information ? child(*information, boxType("stbl")) : std::nullopt;
        if (tables)
            sampleTables(*tables, sound);
    }

    void sampleTables(const Box& stbl, bool sound) {
        const auto times = child(stbl, boxType("stts"));
        const bool singleTicks = times && times->end - times->payload >= 16 &&
                                 bytes_.number(times->payload + 4, 4) == 1 &&
                                 bytes_.number(times->payload + 12, 4) == 1;
        eachChild(stbl.payload, stbl.end, [&](const Box& box) {
            if (box.type == boxType("stts") || box.type == boxType("ctts"))
                entries(box, 8);
            else if (box.type == boxType("stsc"))
                entries(box, 12);
            else if (box.type == boxType("stco"))
                entries(box, 4);
            else if (box.type == boxType("co64"))
                entries(box, 8);
            else if (box.type == boxType("stsz"))
                sampleSizes(box, sound && singleTicks);
            else if (box.type == boxType("stz2"))
                compactSampleSizes(box);
            return true;
        });
    }

    void entries(const Box& table, std::uint64_t entryBytes) {
        if (auto entries = field(table))
            needRoom(table, 8, *entries, entryBytes);
    }

    // One size for all samples claims their bytes; a size each needs room in the table.
    void sampleSizes(const Box& stsz, bool framesOfSound) {
        const auto size = field(stsz);
        const auto samples = field(stsz, 8);
        if (!size || !samples)
            return;
        if (*size == 0)
            needRoom(stsz, 12, *samples, 4);
        else if (framesOfSound && *size == 1)
            claim(product(*samples, 64 / framesPerByte));
        else
            claim(product(product(*samples, *size), 64));
    }

    void compactSampleSizes(const Box& stz2) {
        const auto bits = bytes_.number(stz2.payload + 7, 1);
        const auto samples = field(stz2, 8);
        if (!bits || !samples)
            return;
        if (*bits != 4 && *bits != 8 && *bits != 16) {
            overrun_ = true;
            return;
        }
        const auto tableBytes = product(*samples, *bits) / 8 + (product(*samples, *bits) % 8 != 0);
        needRoom(stz2, 12, tableBytes, 1);
    }

    void fragment(const Box& moof) {
        eachChild(moof.payload, moof.end, [&](const Box& traf) {
            if (traf.type == boxType("traf")) {
                eachChild(traf.payload, traf.end, [&](const Box& box) {
                    if (box.type == boxType("trun"))
                        run(box);
                    return true;
                });
            }
            return true;
        });
    }

    // A run's optional fields follow its count; each sample has a field of 4 bytes for each of
    // duration, size, flags and composition offset its flags announce.
    void run(const Box& trun) {
        const auto flags = bytes_.number(trun.payload + 1, 3);
        const auto samples = field(trun);
        if (!flags || !samples)
            return;
        const std::uint64_t header = 8 + (*flags & 0x1 ? 4 : 0) + (*flags & 0x4 ? 4 : 0);
        const auto fields = static_cast<std::uint64_t>(std::popcount(*flags & 0xF00));
        needRoom(trun, header, *samples, 4 * fields);
        if (!(*flags & 0x200))
            claim(product(*samples, 64));
    }

    void claim(std::uint64_t sixtyFourths) { sixtyFourths_ = sum(sixtyFourths_, sixtyFourths); }

    BufferedBytes bytes_;
    std::uint64_t boxes_ = 0;
    // The least bytes the counted samples need, in sixty-fourths of a byte.
    std::uint64_t sixtyFourths_ = 0;
    bool overrun_ = false;
};

}  // namespace

bool fitTheFile(const ByteSource& movie) {
    return Claims(movie).fit();
}

}  // namespace veltrin::SampleTables
