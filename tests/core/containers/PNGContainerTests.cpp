/*
 * Writes small PNG files to a temporary folder and checks that a file is called incomplete only if
 * it starts with the PNG signature and has no whole end chunk. Other formats, empty files and
 * missing files are not reported.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/containers/PNGContainer.h"
#include "VeltrinPlatform/files/RandomAccessFile.h"

namespace veltrin {
namespace {

const std::string signature("\x89PNG\r\n\x1A\n", 8);

// A chunk with a declared data length of `length` and `data` as its actual bytes.
std::string chunk(const std::string& type, std::uint32_t length, const std::string& data) {
    // The declared length is written big-endian and isn't tied to `data`, so a chunk can claim 100
    // bytes and hold 5. The checksum is four zeros, so the whole-file rows also show that it isn't
    // verified.
    std::string bytes;
    for (int shift : {24, 16, 8, 0})
        bytes += static_cast<char>((length >> shift) & 0xFF);
    return bytes + type + data + std::string(4, '\0');
}

TEST(PNGContainer, ReportsOnlyTruncation) {
    const auto header = chunk("IHDR", 13, std::string(13, '\0'));
    const auto end = chunk("IEND", 0, "");
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // nothing: no file
        bool incomplete;
    } cases[] = {
        {"whole", signature + header + end, false},
        {"bytes after the end chunk", signature + header + end + "trailing", false},
        {"signature alone", signature, true},
        {"no end chunk", signature + header, true},
        {"last chunk runs past the end", signature + chunk("IDAT", 100, "short"), true},
        {"end chunk cut short", signature + header + end.substr(0, 10), true},
        {"chunk length beyond 2^31-1", signature + chunk("IDAT", 0x80000000u, ""), true},
        {"JPEG", std::string("\xFF\xD8\xFF\xE0", 4), false},
        {"empty", std::string(), false},
        {"missing", std::nullopt, false},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the file name, so names must be unique and valid in a path. For
        // the missing file nothing is written.
        const auto path = folder / c.name;
        if (c.bytes)
            testing::writeFile(path, *c.bytes);
        EXPECT_EQ(PNGContainer::isIncomplete(RandomAccessFile(path)), c.incomplete);
    }
}

}  // namespace
}  // namespace veltrin
