#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "VeltrinMedia/video/CopyCheck.h"

namespace veltrin {
namespace {

// A top-level box of `type` holding `payload` zero bytes.
std::string box(const std::string& type, std::uint32_t payload) {
    const std::uint32_t size = payload + 8;
    std::string bytes{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
    return bytes + type + std::string(payload, '\0');
}

// A box with a 32-bit size of 1 and its real size in the 64-bit field.
std::string largeBox(const std::string& type, std::uint32_t payload) {
    std::string bytes("\0\0\0\1", 4);
    bytes += type;
    const std::uint64_t size = payload + 16;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += static_cast<char>(size >> shift);
    return bytes + std::string(payload, '\0');
}

TEST(CopyCheck, FastStartMeansTheMovieBoxBeforeTheMediaData) {
    struct Case {
        const char* name;
        std::string bytes;
        bool fastStart;
    } cases[] = {
        {"ftyp moov mdat", box("ftyp", 12) + box("moov", 20) + box("mdat", 40), true},
        {"ftyp mdat moov", box("ftyp", 12) + box("mdat", 40) + box("moov", 20), false},
        {"ftyp free moov", box("ftyp", 12) + box("free", 3) + box("moov", 20), true},
        {"64-bit size skipped", box("ftyp", 12) + largeBox("free", 30) + box("moov", 0), true},
        {"size 0 first", std::string("\0\0\0\0free", 8) + box("moov", 0), false},
        {"empty", "", false},
        {"seven bytes", std::string("\0\0\0\x08moo", 7), false},
        {"box past the end", box("ftyp", 12) + std::string("\0\0\x10\0free", 8), false},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(folder / "copy.mp4", c.bytes);
        EXPECT_EQ(CopyCheck::hasFastStart(folder / "copy.mp4"), c.fastStart);
    }
    EXPECT_FALSE(CopyCheck::hasFastStart(folder / "missing.mp4"));
}

}  // namespace
}  // namespace veltrin
