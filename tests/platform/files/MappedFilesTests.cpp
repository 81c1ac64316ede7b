/*
 * Checks how MappedFiles reads the Linux list of a process's memory mappings, first from fixed
 * text and then from the running test itself.
 */
#include "VeltrinPlatform/files/MappedFiles.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace veltrin {
namespace {

TEST(MappedFiles, ListsTheFileBackedMappingsOnly) {
    const auto mappings = MappedFiles::parse(
        "55d0c0a00000-55d0c0a02000 r--p 00000000 fe:01 1311 /usr/bin/x264\n"
        "7f1c2a000000-7f1c2a0d0000 r-xp 00020000 08:12 98765 /opt/my libs/libx264.so.164\n"
        "7f1c2a100000-7f1c2a121000 rw-p 00000000 00:00 0 [heap]\n"
        "7f1c2a200000-7f1c2a201000 rw-p 00000000 00:00 0\n"
        "7f1c2a300000-7f1c2a301000 r--p 00000000 08:12 4242 /lib/libm.so.6 (deleted)\n"
        "garbage line\n");
    // The heap, the unnamed mapping and the garbage line are dropped. Device numbers are
    // hexadecimal, so fe:01 is major 254, and a path keeps its spaces and its deleted mark.
    ASSERT_EQ(mappings.size(), 3u);
    EXPECT_EQ(mappings[0].device, makedev(0xfe, 0x01));
    EXPECT_EQ(mappings[0].inode, 1311u);
    EXPECT_EQ(mappings[1].path, "/opt/my libs/libx264.so.164");
    EXPECT_EQ(mappings[1].device, makedev(0x08, 0x12));
    EXPECT_EQ(mappings[2].path, "/lib/libm.so.6 (deleted)");
}

TEST(MappedFiles, FindsThisProgramInItsOwnMappings) {
    const auto mappings = MappedFiles::of(getpid());
    EXPECT_TRUE(std::any_of(mappings.begin(), mappings.end(), [](const auto& mapping) {
        return MappedFiles::isFile(mapping, "/proc/self/exe");
    }));
    // No process has the id -1, and the answer is an empty list rather than an exception.
    EXPECT_TRUE(MappedFiles::of(-1).empty());
}

}  // namespace
}  // namespace veltrin
