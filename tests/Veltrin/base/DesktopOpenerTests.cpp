/*
 * Runs a table of addresses through the opener with a fake process runner, so no desktop program
 * is launched. Each case fixes how the child ends, waits for the answer given to the receiver,
 * then checks the one child the runner recorded: its program, arguments, group, error output and
 * environment.
 */
#include "Veltrin/base/DesktopOpener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "Eventually.h"
#include "FakeProcessRunner.h"
#include "TestSupport.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using Kind = ProcessEnding::Kind;

// The desktop's opener for an address runs in the application's group and environment, and only
// its exit status 0 says that a handler took the address.
TEST(DesktopOpener, RunsTheDesktopsOpenerAndAnswersByItsExitStatus) {
    testing::TemporaryFolder openers;
    // The fake runner never executes these scripts. They only have to be found on PATH, so the
    // case with exit status 3 expects false although the script says "exit 0".
    for (const auto* name : {"xdg-open", "xdg-email"})
        testing::writeScript(openers / name, "exit 0");
    const testing::ScopedVariable path("PATH", openers.path().string());
    const struct {
        const char* what;
        const char* address;
        std::optional<ProcessEnding> ending;  // none: it cannot start
        const char* opener;
        bool opened;
    } cases[] = {
        {"a folder shown", "file:///home/ana/photos", ProcessEnding{Kind::exited, 0}, "xdg-open",
         true},
        {"no handler for it", "file:///home/ana/photos", ProcessEnding{Kind::exited, 3}, "xdg-open",
         false},
        {"the opener killed", "file:///home/ana/photos", ProcessEnding{Kind::signalled, 9},
         "xdg-open", false},
        {"the opener unable to start", "file:///home/ana/photos", std::nullopt, "xdg-open", false},
        {"a mail written", "mailto:help@example.com?subject=Veltrin",
         ProcessEnding{Kind::exited, 0}, "xdg-email", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeProcessRunner runner([&](const ChildProcess&) {
            if (!c.ending)
                throw ProcessError(ProcessError::Kind::cannotStart, 2);
            return *c.ending;
        });
        QObject receiver;
        // Empty until the callback runs, which keeps an answer of false apart from no answer yet.
        std::optional<bool> answer;
        DesktopOpener::open(
            QUrl(c.address), &receiver, [&](bool opened) { answer = opened; }, runner);
        ASSERT_TRUE(testing::eventually([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.opened);
        const auto children = runner.children();
        // One child is expected even where the start throws, so a failed start is not tried again.
        // The checks below index the first child and need this to hold.
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0].program, openers / c.opener);
        EXPECT_EQ(children[0].arguments, std::vector<std::string>{c.address});
        EXPECT_FALSE(children[0].ownGroup);
        EXPECT_EQ(children[0].errors, "/dev/null");
        const auto& environment = children[0].environment;
        EXPECT_NE(
            std::find(environment.begin(), environment.end(), "PATH=" + openers.path().string()),
            environment.end());
    }
}

}  // namespace
}  // namespace veltrin
