#include "Veltrin/app/EngineQueue.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/engine/QueueModel.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

// What the window hands the queue when files are dropped on it: a pipe would block whatever
// opened it (and then the quit that waits for it), and a folder is no file, so only the
// regular files (through a link too) come in.
TEST(EngineQueue, DroppedFilesComeInOnlyWhenRegular) {
    testing::TemporaryFolder folder;
    fs::create_directory(folder / "tmp");
    testing::writeFile(folder / "a.png", "not really an image");
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.png");
    fs::create_symlink(folder / "a.png", folder / "link.png");
    QueueSetup setup;
    setup.temporaryFolder = folder / "tmp";
    setup.worker = folder / "no-worker";
    setup.sweepsOldRoots = false;
    QueueModel engine(setup);
    EngineQueue queue(engine);

    queue.add({folder / "pipe.png", folder / "folder.png", folder / "a.png", folder / "link.png"});

    const auto sources = [&] {
        std::vector<fs::path> listed;
        for (const auto& job : engine.jobs())
            listed.push_back(job.source);
        return listed;
    };
    // What lies at each path is asked off the main thread; what is no regular file then goes.
    EXPECT_TRUE(testing::eventually([&] {
        return sources() == std::vector<fs::path>{folder / "a.png", folder / "link.png"};
    }));
    engine.shutdown();
}

}  // namespace
}  // namespace veltrin
