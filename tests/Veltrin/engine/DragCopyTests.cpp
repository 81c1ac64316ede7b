/*
 * Checks the copies made for dragging a result out, on a real temporary folder. The fixture lays
 * out one 3,000-byte result in a scratch folder under the root, and each test copies it for a job,
 * then looks at the names, the bytes held under the root, or what remains after a discard or a
 * failure.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Veltrin/engine/DragCopy.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/files/ScratchFolders.h"
#include "VeltrinPlatform/system/RandomUUID.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

class DragCopyTest : public ::testing::Test {
  protected:
    // This body runs after the members below are initialised, so the candidate is made before its
    // folder and file exist. The members depend on their order: scratch needs root, and candidate
    // needs scratch.
    DragCopyTest() {
        fs::create_directory(scratch);
        testing::writeFile(scratch / "result.jpg", std::string(3'000, 'j'));
    }

    testing::TemporaryFolder root;
    const fs::path scratch = root / "6F9619FF-8B86-D011-B42D-00C04FC964FF.jpeg";
    const Candidate candidate =
        *Candidate::make(scratch, WorkerResult(Outcome::ready, "", 5'000, 3'000, "result.jpg"));
    const UUID job = randomUUID();
};

TEST_F(DragCopyTest, EachDragGetsItsOwnFolderAndCountsTowardTheBudget) {
    const auto first = DragCopy::make(candidate, "Holiday.heic", root.path(), job);
    const auto second = DragCopy::make(candidate, "Holiday.heic", root.path(), job);
    EXPECT_EQ(first.filename(), "Holiday-veltrin.jpg");
    EXPECT_EQ(second.filename(), "Holiday-veltrin.jpg");
    EXPECT_NE(first.parent_path(), second.parent_path());
    EXPECT_EQ(testing::readFile(first), std::string(3'000, 'j'));
    EXPECT_EQ(fs::status(first.parent_path()).permissions() & fs::perms::mask,
              fs::perms::owner_all);
    // The result and its two copies: 3 x 3,000. The other job's copy makes it 12,000, and
    // discarding this job takes off 6,000.
    EXPECT_EQ(ScratchFolders::heldBytes(root.path()), 9'000);

    const auto other = DragCopy::make(candidate, "Other.heic", root.path(), randomUUID());
    DragCopy::discard(root.path(), job);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(ScratchFolders::heldBytes(root.path()), 6'000);
}

TEST_F(DragCopyTest, AFailedCopyLeavesNothing) {
    fs::remove(scratch / "result.jpg");
    EXPECT_THROW(DragCopy::make(candidate, "Holiday.heic", root.path(), job), SystemError);
    // The job's folder itself must remain, since is_empty throws on a missing path; only what the
    // failed drag put in it is gone.
    EXPECT_TRUE(fs::is_empty(DragCopy::folder(root.path()) / job.string()));
}

TEST_F(DragCopyTest, RecognisesItsCopiesThroughLinks) {
    const auto copy = DragCopy::make(candidate, "Holiday.heic", root.path(), job);
    EXPECT_TRUE(DragCopy::isDragCopy(copy, root.path()));
    testing::TemporaryFolder links;
    fs::create_directory_symlink(root.path(), links / "root");
    const auto throughLink = links / "root" / fs::relative(copy, root.path());
    EXPECT_TRUE(DragCopy::isDragCopy(throughLink, root.path()));
    // The link is now on the root's side, so both paths have to be resolved before they are
    // compared.
    EXPECT_TRUE(DragCopy::isDragCopy(copy, links / "root"));
    fs::create_directory(root / "dragged");
    testing::writeFile(root / "dragged" / "x", "x");
    EXPECT_FALSE(DragCopy::isDragCopy(root / "dragged" / "x", root.path()));
    EXPECT_FALSE(DragCopy::isDragCopy(scratch / "result.jpg", root.path()));
}

}  // namespace
}  // namespace veltrin
