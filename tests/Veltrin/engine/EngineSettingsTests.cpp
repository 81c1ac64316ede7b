/*
 * Checks where the parallel rules come from and which folders count as temporary. The rules tests
 * pass the resources folder and the environment in as arguments, so the variables set on the
 * machine play no part. Serial rules are the fallback throughout, which is why results are
 * compared with them.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "Veltrin/engine/EngineSettings.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const std::string twoLanes =
    R"({"schema":1,"imageJobsAtOnce":2,"exclusivePDFBytes":0,"memoryPerLaneBytes":2000000000})";

TEST(EngineSettings, TheShippedRulesFileWinsOverTheEnvironment) {
    testing::TemporaryFolder folder;
    testing::writeFile(folder / "named.json", twoLanes);
    const std::map<std::string, std::string> environment{
        {"VELTRIN_PARALLEL_RULES", (folder / "named.json").string()}};
    const auto resources = folder / "Resources";
    fs::create_directory(resources);

    EXPECT_EQ(EngineSettings::parallelRules(resources, {}), ParallelRules::serial());
    EXPECT_EQ(EngineSettings::parallelRules(resources, environment),
              ParallelRules::make(2, 0, 2'000'000'000));
    EXPECT_EQ(EngineSettings::parallelRules(resources, {{"VELTRIN_PARALLEL_RULES", "/no/file"}}),
              ParallelRules::serial());
    // A shipped file that is not accepted still decides: the result is serial, not the two lanes
    // the environment's valid file would give.
    testing::writeFile(resources / "parallel-rules.json", R"({"schema":2})");
    EXPECT_EQ(EngineSettings::parallelRules(resources, environment), ParallelRules::serial());
}

TEST(EngineSettings, TheShippedRulesAreValid) {
    const auto rules = EngineSettings::parallelRules(fs::path(VELTRIN_TEST_ROOT) / "Resources", {});
    EXPECT_TRUE(rules.isValid());
    // Serial is also what a missing or refused file gives, so only a difference shows that the
    // shipped file was read.
    EXPECT_NE(rules, ParallelRules::serial());
}

TEST(EngineSettings, TemporaryFoldersThroughLinks) {
    testing::TemporaryFolder folder;
    EXPECT_TRUE(EngineSettings::isTemporaryFolder("/tmp"));
    EXPECT_TRUE(EngineSettings::isTemporaryFolder(folder.path()));
    fs::create_directory_symlink("/var/tmp", folder / "link");
    EXPECT_TRUE(EngineSettings::isTemporaryFolder(folder / "link"));
    // The build tree may itself lie in a temporary folder, so the lasting folder is the system's.
    EXPECT_FALSE(EngineSettings::isTemporaryFolder("/usr/share"));
    // The link itself lies in a temporary folder, so the answer is false only if its target is
    // what counts.
    fs::create_directory_symlink("/usr/share", folder / "lasting");
    EXPECT_FALSE(EngineSettings::isTemporaryFolder(folder / "lasting"));
}

}  // namespace
}  // namespace veltrin
