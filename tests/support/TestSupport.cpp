/*
 * Gives tests scoped changes of their surroundings, small file and process helpers, and pictures
 * built in memory. The scoped classes take note of the old state in the constructor and put it
 * back in the destructor, so nested ones must end in reverse order. The picture helpers work on
 * whole files held in strings: the JPEG ones find and copy scans by their markers, and the PNG one
 * assembles its chunks by hand.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinPlatform/processes/ArgumentVector.h"

namespace veltrin::testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrin-test-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` itself, so the folder's real name is known only after
    // the call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    // The overload with an error code does not throw on a failed removal, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {
// The user that owns no files.
constexpr uid_t nobody = 65534;
}  // namespace

// setfsuid returns the previous identity, which is what `before_` keeps. Without root the thread
// is given the effective user it already has.
UnprivilegedFiles::UnprivilegedFiles() : before_(setfsuid(geteuid() == 0 ? nobody : geteuid())) {}

UnprivilegedFiles::~UnprivilegedFiles() {
    setfsuid(static_cast<uid_t>(before_));
}

// The C library gives every thread the effective user set here, and with it the file-system one.
UnprivilegedProcess::UnprivilegedProcess() : changed_(geteuid() == 0 && seteuid(nobody) == 0) {}

// Only the effective user was changed, which is why the way back to root is open. If it fails the
// program stops, since later tests would otherwise run as the wrong user.
UnprivilegedProcess::~UnprivilegedProcess() {
    if (changed_ && seteuid(0) != 0)
        std::abort();
}

ScopedVariable::ScopedVariable(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
    // The value is copied before set() runs, because setenv may invalidate the pointer from
    // getenv. `before_` stays empty for an unset variable, which keeps that apart from one set to
    // an empty text.
    if (const char* current = getenv(name_.c_str()))
        before_ = current;
    set(value);
}

ScopedVariable::~ScopedVariable() {
    set(before_);
}

void ScopedVariable::set(const std::optional<std::string>& value) {
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file)
        throw std::runtime_error("could not write " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("could not read " + path.string());
    std::ostringstream bytes;
    // For an empty file this sets the fail bit of `bytes`, which is not checked; the result is
    // then an empty string.
    bytes << file.rdbuf();
    return bytes.str();
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

bool runQuietly(std::vector<std::string> arguments) {
    const ArgumentVector argv(std::move(arguments));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int started = posix_spawnp(&child, argv.get()[0], &actions, nullptr, argv.get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // waitpid runs only if the spawn gave a child. A program ended by a signal has no exit status
    // and counts as failed.
    return started == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Only a VeltrinError is turned into text; other exceptions pass on to the caller.
std::string sentenceOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const VeltrinError& error) {
        return error.sentence();
    }
    return "";
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

int scanCount(const std::string& jpeg) {
    int scans = 0;
    for (auto at = jpeg.find("\xFF\xDA"); at != std::string::npos;
         at = jpeg.find("\xFF\xDA", at + 2))
        ++scans;
    return scans;
}

// Puts copies of the last scan before the end marker: with one scan in `jpeg` and `scans` at 3,
// two copies are added. A file that already has enough comes back unchanged. To be extended,
// `jpeg` must hold a scan and end in the two-byte marker.
std::string withScans(const std::string& jpeg, int scans) {
    const auto last = jpeg.rfind("\xFF\xDA");
    const auto end = jpeg.size() - 2;  // the end-of-image marker
    std::string made = jpeg.substr(0, end);
    for (int count = scanCount(jpeg); count < scans; ++count)
        made += jpeg.substr(last, end - last);
    return made + jpeg.substr(end);
}

std::string bandedPNG(int width, int height) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        // Each PNG row starts with its filter type, here 0 for none, followed by three bytes a
        // pixel. At x = 32, y = 48 these are 80, 175 and 90; at x = 112 the band's 280 wraps to
        // 24.
        rows += '\0';
        for (int x = 0; x < width; ++x) {
            const char band = static_cast<char>((x / 16) * 40);
            rows += {band, static_cast<char>(255 - band), static_cast<char>(y / 16 * 30)};
        }
    }
    // The length counts `data` alone, while the checksum covers the type as well. Both are written
    // with the highest byte first.
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        for (int shift : {24, 16, 8, 0})
            out += static_cast<char>((data.size() >> shift) & 0xff);
        const std::string body = type + data;
        out += body;
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        for (int shift : {24, 16, 8, 0})
            out += static_cast<char>((crc >> shift) & 0xff);
        return out;
    };
    std::string header;
    for (int value : {width, height})
        for (int shift : {24, 16, 8, 0})
            header += static_cast<char>((value >> shift) & 0xff);
    // The explicit length keeps the zero bytes, at which a plain literal would be cut off.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    // Holds the room available going in and the bytes used coming out, to which `packed` is then
    // cut.
    uLongf packedSize = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 0);
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
           chunk("IEND", "");
}

}  // namespace veltrin::testing
