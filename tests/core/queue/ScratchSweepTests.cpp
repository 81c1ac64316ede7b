/*
 * Checks which leftover scratch folders may be deleted and which folders the system empties by
 * itself. The scratch checks go from the folder's name, through the owner record written and read
 * back as JSON, to the removal decision that weighs both with the folder's age and the other
 * instances. Process liveness, home folder, temporary directory and user id are all passed in as
 * arguments, so the results depend on the tables and not on the machine running them.
 */
#include <gtest/gtest.h>

#include "VeltrinCore/queue/ScratchSweep.h"
#include "VeltrinCore/queue/TemporaryFolders.h"

namespace veltrin {
namespace {

using ScratchSweep::Entry;
using ScratchSweep::Owner;

// Has the one accepted form, the prefix and an upper-case UUID with its hyphens, so a removal case
// that uses it can fail only on its other fields.
constexpr const char* root = "Veltrin-6F9619FF-8B86-D011-B42D-00C04FC964FF";

TEST(ScratchSweep, RootNames) {
    struct Case {
        const char* name;
        bool isRoot;
    } cases[] = {
        {root, true},
        {"Veltrin-6f9619ff-8b86-d011-b42d-00c04fc964ff", false},
        {"Veltrin-temp", false},
        {"Veltrin-", false},
        {"veltrin-6F9619FF-8B86-D011-B42D-00C04FC964FF", false},
        {"Veltrin-6F9619FF-8B86-D011-B42D-00C04FC964FF.old", false},
        {"Veltrin-6F9619FF8B86D011B42D00C04FC964FF", false},
    };
    // The match is exact in case, hyphens and length: the same UUID in lower case, without hyphens
    // or with a suffix is no root.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScratchSweep::isRootName(c.name), c.isRoot);
    }
}

TEST(ScratchSweep, OwnerRecords) {
    const Owner owner{4242, 1234, 560000, "b1f0c3d2-0000-4000-8000-000000000001"};
    const auto bytes = ScratchSweep::encoded(owner);
    EXPECT_EQ(bytes, R"({"pid":4242,"seconds":1234,"microseconds":560000,)"
                     R"("boot":"b1f0c3d2-0000-4000-8000-000000000001"})");
    EXPECT_EQ(ScratchSweep::decodedOwner(bytes), owner);
    // Keys are read in any order, although they are written in a fixed one.
    EXPECT_EQ(ScratchSweep::decodedOwner(R"({"boot":"b","microseconds":0,"seconds":1,"pid":2})"),
              (Owner{2, 1, 0, "b"}));
    // Each record breaks one rule: a key is missing, the pid is 0, one past the 32-bit maximum, a
    // fraction or a string, the seconds are negative, the microseconds reach a full million, or
    // the text is no object at all.
    const char* unusable[] = {
        R"({"pid":2,"seconds":1,"microseconds":0})",
        R"({"pid":0,"seconds":1,"microseconds":0,"boot":"b"})",
        R"({"pid":2,"seconds":-1,"microseconds":0,"boot":"b"})",
        R"({"pid":2,"seconds":1,"microseconds":1000000,"boot":"b"})",
        R"({"pid":2147483648,"seconds":1,"microseconds":0,"boot":"b"})",
        R"({"pid":2.5,"seconds":1,"microseconds":0,"boot":"b"})",
        R"({"pid":"2","seconds":1,"microseconds":0,"boot":"b"})",
        R"([2,1,0])",
        "",
    };
    for (const char* record : unusable) {
        SCOPED_TRACE(record);
        EXPECT_EQ(ScratchSweep::decodedOwner(record), std::nullopt);
    }
    // Trailing spaces leave the JSON valid, so length alone decides here: 1025 bytes are refused
    // and 1024 still read.
    const std::string padded = bytes + std::string(1025 - bytes.size(), ' ');
    EXPECT_EQ(ScratchSweep::decodedOwner(padded), std::nullopt);
    EXPECT_EQ(ScratchSweep::decodedOwner(padded.substr(0, 1024)), owner);
}

TEST(ScratchSweep, RemovesOnlyWhatIsProvenAbandoned) {
    const Owner alive{1, 1, 0, "boot"};
    const Owner dead{2, 1, 0, "boot"};
    const auto isAlive = [&](const Owner& owner) { return owner == alive; };
    // The two flags in an entry are false for a link and for another user's folder, and the last
    // number is its age in seconds. A dead owner is proof enough after 60 seconds, even beside
    // another instance. Without an owner the folder must be older than 3,600 seconds and no other
    // instance may run.
    struct Case {
        const char* name;
        Entry entry;
        const char* keeping;
        bool another;
        bool removed;
    } cases[] = {
        {"dead owner", {root, true, true, dead, 60}, "", true, true},
        {"living owner", {root, true, true, alive, 86'400}, "", false, false},
        {"ownerless, an hour and a second",
         {root, true, true, std::nullopt, 3'601},
         "",
         false,
         true},
        {"ownerless, exactly an hour", {root, true, true, std::nullopt, 3'600}, "", false, false},
        {"ownerless while another instance runs",
         {root, true, true, std::nullopt, 86'400},
         "",
         true,
         false},
        {"the instance's own root", {root, true, true, std::nullopt, 86'400}, root, false, false},
        {"a link", {root, false, true, dead, 86'400}, "", false, false},
        {"another user's", {root, true, false, dead, 86'400}, "", false, false},
        {"not a root name", {"Veltrin-temp", true, true, dead, 86'400}, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScratchSweep::removes(c.entry, c.keeping, c.another, isAlive), c.removed);
    }
}

TEST(TemporaryFolders, SystemEmptiedFolders) {
    const char* home = "/home/ada";
    // A folder counts when it is a temporary one or lies below it, compared by whole path
    // components, so /tmpfiles is not under /tmp. The run and trash folders must carry the given
    // user id, 1000.
    struct Case {
        const char* folder;
        bool temporary;
    } cases[] = {
        {"/tmp", true},
        {"/tmp/mail-attachments", true},
        {"/var/tmp/x", true},
        {"/scratch/tmpdir", true},
        {"/run/user/1000/gvfs", true},
        {"/run/user/1001", false},
        {"/home/ada/.cache/thumbnails", true},
        {"/home/ada/.local/share/Trash/files", true},
        {"/media/usb/.Trash-1000/files", true},
        {"/media/usb/.Trash-1001/files", false},
        {"/home/ada/Pictures", false},
        {"/home/ada/.cached", false},
        {"/tmpfiles", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // The trailing slash must not stop /scratch/tmpdir itself from matching.
        EXPECT_EQ(TemporaryFolders::isTemporary(c.folder, home, "/scratch/tmpdir/", 1000),
                  c.temporary);
    }
    EXPECT_FALSE(TemporaryFolders::isTemporary("/home/ada/Pictures", home, "/", 1000))
        << "a temporary directory of / must not make every folder temporary";
}

}  // namespace
}  // namespace veltrin
