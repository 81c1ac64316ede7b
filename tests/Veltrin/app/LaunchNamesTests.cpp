#include "Veltrin/app/LaunchNames.h"

#include <gtest/gtest.h>

#include "StalledMount.h"
#include "TestSupport.h"
#include "Veltrin/base/ProcessEnd.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// A launch's names are resolved to their one spelling, links included; a name on a share that
// stopped answering is taken as written instead, within a moment, and the thread left waiting on
// it is counted, so that the launch opens its window or hands its files over all the same.
TEST(LaunchNames, ANameOnAShareThatStopsAnsweringIsTakenAsWritten) {
    testing::TemporaryFolder folder;
    testing::StalledMount share(folder / "share");
    VELTRIN_SKIP_UNLESS_MOUNTED(share);
    fs::create_directories(share.backing() / "photos");
    fs::create_directory_symlink(share.mount() / "photos", folder / "linked");
    const auto given = (share.mount() / "photos" / ".." / "photos" / "a.png").string();
    const struct {
        const char* name;
        bool stalls;
        std::vector<fs::path> names;
    } cases[] = {
        {"a share that answers",
         false,
         {share.mount() / "photos" / "a.png", share.mount() / "photos" / "b.png"}},
        {"a share that stopped answering",
         true,
         {share.mount() / "photos" / "a.png", folder / "linked" / "b.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        share.stallLooks(c.stalls);
        // Far longer than the wait below: a launch that waited on the share would show it.
        testing::StallRelease release(share, 30);
        EXPECT_EQ(LaunchNames::of({given, (folder / "linked" / "b.png").string()},
                                  std::chrono::milliseconds(500)),
                  c.names);
        EXPECT_EQ(ProcessEnd::stranded(), c.stalls);
        EXPECT_FALSE(release.lifted());
    }
}

}  // namespace
}  // namespace veltrin
