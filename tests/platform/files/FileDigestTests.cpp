/*
 * Checks fileSHA256Hex against known digests and the in-memory hash, and expects a SystemError for
 * a missing file.
 */
#include "VeltrinPlatform/files/FileDigest.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"

namespace veltrin {
namespace {

TEST(FileDigest, AFileRead1MiBAtATimeHasTheDigestOfItsWholeContent) {
    // Three full pieces of 1 MiB and one byte over, so the last read is a short one. The pattern
    // below repeats every 251 bytes, which does not divide 1 MiB, so the pieces differ and a lost
    // or swapped one changes the digest.
    std::string large(3 * (1 << 20) + 1, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 % 251);
    const auto whole =
        sha256Hex({reinterpret_cast<const std::uint8_t*>(large.data()), large.size()});
    struct Case {
        const char* name;
        std::string bytes;
        std::string digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"three pieces and a byte", large, whole},
    };
    testing::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(folder / c.name, c.bytes);
        EXPECT_EQ(fileSHA256Hex(folder / c.name), c.digest);
    }
    EXPECT_THROW(fileSHA256Hex(folder / "missing"), SystemError);
}

}  // namespace
}  // namespace veltrin
