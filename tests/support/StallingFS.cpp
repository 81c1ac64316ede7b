// A small FUSE file system for tests: it shows the files of a backing folder, which may be
// written through it, and, while a flag file exists, holds every look-up and attribute request
// (or, with the second flag, every read; with the third, every access check, creation, write,
// rename, link and removal) until the flag is gone, as a network share whose server went away
// holds its callers.
//
//   StallingFS <backing folder> <mount point> <look flag> <read flag> <write flag>
//              [FUSE option…]
//
// (such as "-o allow_other", for other users to reach a mount made by root)
// It runs in the foreground, several requests at once, and unmounts on SIGTERM.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string backing;
std::string lookFlag;
std::string readFlag;
std::string writeFlag;

void waitWhile(const std::string& flag) {
    while (access(flag.c_str(), F_OK) == 0)
        usleep(20'000);
}

std::string real(const char* path) {
    return backing + path;
}

int getAttributes(const char* path, struct stat* status, fuse_file_info*) {
    waitWhile(lookFlag);
    return lstat(real(path).c_str(), status) == 0 ? 0 : -errno;
}

int readFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    DIR* folder = opendir(real(path).c_str());
    if (folder == nullptr)
        return -errno;
    while (const dirent* entry = readdir(folder))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
    closedir(folder);
    return 0;
}

int openFile(const char* path, fuse_file_info* file) {
    const int descriptor = open(real(path).c_str(), file->flags);
    if (descriptor < 0)
        return -errno;
    file->fh = static_cast<std::uint64_t>(descriptor);
    return 0;
}

int readFile(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    waitWhile(readFlag);
    const auto read = pread(static_cast<int>(file->fh), buffer, size, offset);
    return read < 0 ? -errno : static_cast<int>(read);
}

int checkAccess(const char* path, int mask) {
    waitWhile(writeFlag);
    return access(real(path).c_str(), mask) == 0 ? 0 : -errno;
}

int createFile(const char* path, mode_t mode, fuse_file_info* file) {
    waitWhile(writeFlag);
    const int descriptor = open(real(path).c_str(), file->flags | O_CREAT, mode);
    if (descriptor < 0)
        return -errno;
    file->fh = static_cast<std::uint64_t>(descriptor);
    return 0;
}

int writeFile(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    waitWhile(writeFlag);
    const auto written = pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return written < 0 ? -errno : static_cast<int>(written);
}

int renameFile(const char* from, const char* to, unsigned int flags) {
    waitWhile(writeFlag);
    return renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags) == 0 ? 0
                                                                                           : -errno;
}

int linkFile(const char* from, const char* to) {
    waitWhile(writeFlag);
    return link(real(from).c_str(), real(to).c_str()) == 0 ? 0 : -errno;
}

int removeFile(const char* path) {
    waitWhile(writeFlag);
    return unlink(real(path).c_str()) == 0 ? 0 : -errno;
}

int syncFile(const char*, int, fuse_file_info* file) {
    return fsync(static_cast<int>(file->fh)) == 0 ? 0 : -errno;
}

int volumeFacts(const char*, struct statvfs* facts) {
    return statvfs(backing.c_str(), facts) == 0 ? 0 : -errno;
}

int releaseFile(const char*, fuse_file_info* file) {
    close(static_cast<int>(file->fh));
    return 0;
}

// Nothing cached in the kernel: every look-up reaches this program, as every look the
// application makes reaches a share.
void* start(fuse_conn_info*, fuse_config* config) {
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: StallingFS <backing> <mount point> <look flag> <read flag> "
                     "<write flag> [FUSE option...]\n");
        return 2;
    }
    backing = argv[1];
    lookFlag = argv[3];
    readFlag = argv[4];
    writeFlag = argv[5];
    fuse_operations operations{};
    operations.getattr = getAttributes;
    operations.readdir = readFolder;
    operations.open = openFile;
    operations.read = readFile;
    operations.release = releaseFile;
    operations.access = checkAccess;
    operations.create = createFile;
    operations.write = writeFile;
    operations.rename = renameFile;
    operations.link = linkFile;
    operations.unlink = removeFile;
    operations.fsync = syncFile;
    operations.statfs = volumeFacts;
    operations.init = start;
    std::vector<char*> arguments{argv[0], const_cast<char*>("-f"), argv[2]};
    arguments.insert(arguments.end(), argv + 6, argv + argc);
    return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
}
