#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

#include "Eventually.h"
#include "TestSupport.h"
#include "Veltrin/shell/SingleInstance.h"

namespace veltrin {
namespace {

// Every byte of a name but NUL arrives: a newline in it, or bytes that are not UTF-8. A file
// that does not exist arrives too, so that the window can say so; a relative path does not.
TEST(SingleInstance, ASecondLaunchHandsItsFilesToTheFirst) {
    testing::TemporaryFolder folder;
    const std::vector<std::filesystem::path> given{folder / "a.png", folder / "two\nlines.png",
                                                   folder / "bad\xff\xfe.png"};
    for (const auto& file : given)
        testing::writeFile(file, "x");
    const auto socket = folder / "veltrin.socket";
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    QSignalSpy arrived(&first, &SingleInstance::filesArrived);
    const SingleInstance second(socket);
    auto handed = QtConcurrent::run([&] {
        auto offered = given;
        offered.insert(offered.begin() + 1, {"relative.png", folder / "missing.png"});
        return second.handOver(offered);
    });
    ASSERT_TRUE(testing::eventually([&] { return arrived.count() == 1; }));
    EXPECT_TRUE(handed.result());
    auto expected = given;
    expected.insert(expected.begin() + 1, folder / "missing.png");
    EXPECT_EQ(arrived.front().front().value<std::vector<std::filesystem::path>>(), expected);
}

TEST(SingleInstance, TakesOnlyWholePaths) {
    testing::TemporaryFolder folder;
    testing::writeFile(folder / "a.png", "x");
    testing::writeFile(folder / "a", "x");
    // A launch that gave up sending part way leaves a path cut short, which may name another file.
    const auto message =
        QByteArray::fromStdString((folder / "a.png").string() + '\0' + (folder / "a").string());
    EXPECT_EQ(SingleInstance::filesIn(message),
              std::vector<std::filesystem::path>{folder / "a.png"});
}

TEST(SingleInstance, NobodyListeningMeansThisLaunchRuns) {
    testing::TemporaryFolder folder;
    const SingleInstance alone(folder / "veltrin.socket");
    EXPECT_FALSE(alone.handOver({"/in/a.png"}));
    testing::writeFile(folder / "stale.socket", "");
    SingleInstance restarted(folder / "stale.socket");
    EXPECT_TRUE(restarted.listen());
}

TEST(SingleInstance, ListensOnlyInAnAbsoluteRuntimeFolder) {
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        std::optional<std::filesystem::path> socket;
    } cases[] = {
        {"absolute", {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/veltrin.socket"},
        {"relative", {{"XDG_RUNTIME_DIR", "run/user/1000"}}, std::nullopt},
        {"empty", {{"XDG_RUNTIME_DIR", ""}}, std::nullopt},
        {"unset", {{"HOME", "/home/someone"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SingleInstance::socketPath(c.environment), c.socket);
    }
}

}  // namespace
}  // namespace veltrin
