#include "VeltrinPlatform/files/SettledSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "TestSupport.h"
#include "VeltrinPlatform/files/FileDigest.h"
#include "VeltrinPlatform/system/SystemClock.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough that the writers' pauses below are well inside it on a loaded machine.
constexpr SettledSource::Patience patience{3s, 20s};

// A file written in place the way a sync client or a restore writes it: truncated, its first half
// written, a pause, then the rest. `halfWritten` is kept once the first half is in the file.
std::jthread writeSlowly(const fs::path& file, std::string bytes, std::promise<void>& halfWritten) {
    return std::jthread([file, bytes = std::move(bytes), &halfWritten] {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
        out.flush();
        halfWritten.set_value();
        std::this_thread::sleep_for(500ms);
        out.write(bytes.data() + bytes.size() / 2,
                  static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
    });
}

// Caught half-written, the file is judged by what it holds once it has held still: its own
// bytes again are its own content, other bytes are the other content, never the half between.
TEST(SettledSource, AFileCaughtWhileItIsWrittenIsReadOnceItHoldsStill) {
    const std::string own(400000, 'a');
    const struct {
        const char* name;
        std::string written;
    } cases[] = {
        {"written again with its own bytes", own},
        {"written with other bytes", std::string(300000, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder folder;
        const auto file = folder.path() / "clip.mp4";
        testing::writeFile(file, own);
        const auto expected = fileSHA256Hex(file);
        std::promise<void> halfWritten;
        auto writer = writeSlowly(file, c.written, halfWritten);
        halfWritten.get_future().wait();
        const auto found = SettledSource::content(file, expected, systemClock(), patience);
        writer.join();
        EXPECT_EQ(found.kind, SourceLook::Kind::file);
        EXPECT_EQ(found.digest, fileSHA256Hex(file));
        EXPECT_EQ(found.identity.bytes, static_cast<std::int64_t>(c.written.size()));
    }
}

// A file written on and on is being changed: after its patience, found without a digest.
TEST(SettledSource, AFileThatNeverHoldsStillHasNoDigest) {
    testing::TemporaryFolder folder;
    const auto file = folder.path() / "recording.mp4";
    testing::writeFile(file, "start");
    std::atomic<bool> stop = false;
    std::jthread writer([&] {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        while (!stop) {
            out << "more" << std::flush;
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto found = SettledSource::content(file, std::string(64, '0'), systemClock(), {1s, 2s});
    stop = true;
    EXPECT_EQ(found.kind, SourceLook::Kind::file);
    EXPECT_FALSE(found.digest);
}

}  // namespace
}  // namespace veltrin
