#include "Veltrin/app/EngineQueue.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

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

    std::vector<fs::path> sources;
    for (const auto& job : engine.jobs())
        sources.push_back(job.source);
    EXPECT_EQ(sources, (std::vector<fs::path>{folder / "a.png", folder / "link.png"}));
    engine.shutdown();
}

}  // namespace
}  // namespace veltrin
