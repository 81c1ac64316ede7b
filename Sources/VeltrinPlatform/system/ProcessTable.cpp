#include "VeltrinPlatform/system/ProcessTable.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <string_view>

#include "VeltrinPlatform/files/FileContents.h"

namespace veltrin::ProcessTable {

namespace fs = std::filesystem;

namespace {

// The fields of /proc/<pid>/stat from the third (the state) on. The command name, field 2,
// may hold spaces and parentheses, so they are read after its last ")".
std::vector<std::string> fieldsAfterName(pid_t pid) {
    std::vector<std::string> fields;
    const auto stat = pid > 0 ? contentsOf("/proc/" + std::to_string(pid) + "/stat") : std::nullopt;
    const auto close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(stat->substr(close + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The field of /proc/<pid>/stat numbered `field` (from 3, the state).
std::optional<std::string> statField(pid_t pid, int field) {
    const auto fields = fieldsAfterName(pid);
    const auto index = static_cast<std::size_t>(field - 3);
    return index < fields.size() ? std::optional(fields[index]) : std::nullopt;
}

template <typename Number>
std::optional<Number> parsed(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<Status> status(pid_t pid) {
    const auto fields = fieldsAfterName(pid);
    if (fields.size() < 3 || fields[0].size() != 1)
        return std::nullopt;
    const auto parent = parsed<pid_t>(fields[1]);
    const auto group = parsed<pid_t>(fields[2]);
    if (!parent || !group)
        return std::nullopt;
    return Status{fields[0][0], *parent, *group};
}

std::optional<std::uint64_t> startTicks(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    auto field = statField(pid, 22);
    if (!field)
        return std::nullopt;
    return parsed<std::uint64_t>(*field);
}

long ticksPerSecond() {
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}

std::optional<std::string> bootID() {
    auto text = contentsOf("/proc/sys/kernel/random/boot_id");
    if (!text)
        return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' '))
        text->pop_back();
    if (text->empty())
        return std::nullopt;
    return text;
}

bool exists(pid_t pid) {
    if (pid <= 0)
        return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

std::vector<pid_t> processIDs() {
    std::vector<pid_t> ids;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        if (auto id = parsed<pid_t>(entry->path().filename().native()); id && *id > 0)
            ids.push_back(*id);
    }
    return ids;
}

std::optional<fs::path> executable(pid_t pid) {
    std::error_code error;
    auto target = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return std::nullopt;
    auto path = target.native();
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return fs::path(path);
}

std::uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

int usableProcessors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0 && CPU_COUNT(&mask) > 0)
        return CPU_COUNT(&mask);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace veltrin::ProcessTable
