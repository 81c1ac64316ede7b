/*
 * Runs two tables of cases through QtOptions: which words of a command line are left once Qt's
 * options are taken out, and which platform a set of environment variables leads to. The platform
 * is also an input of the first table, since X11's options count as options only under "xcb". Rows
 * share no state, so their order doesn't matter.
 */
#include "Veltrin/app/QtOptions.h"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using Words = std::vector<std::string>;

// The words a launch takes for its files are those QApplication leaves: Qt's options go with
// their values wherever they stand, in either spelling, and everything else stays in its order.
TEST(QtOptions, LeavesTheWordsQApplicationLeaves) {
    static const struct {
        const char* name;
        Words words;
        // The platform in force until a -platform among the words names another from there on: in
        // the row that names two, "-geometry 10x10" stays because it follows "wayland", while
        // "-title T" goes because it follows "xcb".
        const char* platform;
        Words left;
    } cases[] = {
        {"a style before the file", {"-style", "Fusion", "/a.png"}, "xcb", {"/a.png"}},
        {"options between files, in both spellings",
         {"a.png", "--style=Fusion", "-reverse", "b.png", "--stylesheet", "s.qss", "c.png"},
         "xcb",
         {"a.png", "b.png", "c.png"}},
        {"the platform, its theme and the window's options",
         {"-platform", "offscreen", "-platformtheme", "gtk3", "-qwindowgeometry", "800x600",
          "-qwindowtitle", "T", "a.png"},
         "xcb",
         {"a.png"}},
        {"the session and debugging options",
         {"-session", "1a2b_3", "-qmljsdebugger=port:1", "-widgetcount", "-plugin", "evdev",
          "a.png"},
         "xcb",
         {"a.png"}},
        {"X11's own options on X11",
         {"-display", ":1", "-geometry", "10x10+0+0", "-name", "v", "-nograb", "a.png"},
         "xcb",
         {"a.png"}},
        {"X11's options are files elsewhere",
         {"-display", ":1", "a.png"},
         "wayland",
         {"-display", ":1", "a.png"}},
        {"X11's options on a platform the command line names",
         {"-platform", "wayland", "-geometry", "10x10", "-platform", "xcb", "-title", "T", "a.png"},
         "xcb",
         {"-geometry", "10x10", "a.png"}},
        {"an option whose value never came stays a word",
         {"a.png", "-style"},
         "xcb",
         {"a.png", "-style"}},
        {"an option Qt takes even without its value", {"a.png", "-platform"}, "xcb", {"a.png"}},
        {"files named like options, given with their folder, and other words",
         {"./-style", "Fusion", "-", "--", "\xff.png"},
         "xcb",
         {"./-style", "Fusion", "-", "--", "\xff.png"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Whole vectors are compared, so a lost, extra or reordered word fails the row, and the
        // rows after it still run.
        EXPECT_EQ(QtOptions::wordsLeft(each.words, each.platform), each.left);
    }
}

// QT_QPA_PLATFORM outranks the session, and the first name in its list counts: "wayland;xcb" gives
// "wayland" even in an x11 session. Without it a wayland session gives "wayland", except under
// GNOME, and WAYLAND_DISPLAY doesn't outweigh an x11 session.
TEST(QtOptions, ThePlatformIsTheOneQtChooses) {
    static const struct {
        std::map<std::string, std::string> environment;
        const char* platform;
    } cases[] = {
        {{}, "xcb"},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, "offscreen"},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_SESSION_TYPE", "x11"}}, "wayland"},
        {{{"XDG_SESSION_TYPE", "wayland"}}, "wayland"},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, "xcb"},
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "xcb"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(QtOptions::platformIn(each.environment), each.platform) << each.platform;
}

}  // namespace
}  // namespace veltrin
