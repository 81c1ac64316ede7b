#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The rules by which an instance names its scratch root, records which process owns it, and
// decides which roots left by earlier instances it may delete: only those whose owner is
// proven gone, and ownerless ones that nothing touched for an hour while no other instance
// runs. Pure; the application reads the facts from the system and applies the verdicts.
namespace veltrin::ScratchSweep {

inline constexpr std::string_view rootPrefix = "Veltrin-";
inline constexpr const char* ownerFile = "owner.json";
// A larger owner record is no record.
inline constexpr std::int64_t ownerRecordLimit = 1024;
// An ownerless root counts as abandoned once unchanged for longer than this (seconds).
inline constexpr std::int64_t unmarkedAge = 3600;
// Shown when the instance cannot make a private root of its own.
inline constexpr const char* rootUnavailable =
    "Veltrin couldn't make its private working folder, so it can't compress files. Check that "
    "the temporary folder belongs to you and isn't full, then open Veltrin again.";

// One process instance. A process identifier alone can be reused; with the moment the process
// started, measured from the boot named by `boot`, it names one instance. The start is kept in
// the kernel's clock ticks converted exactly to seconds and microseconds since boot, never in
// wall-clock time, which moves when the clock is set.
struct Owner {
    std::int32_t pid = 0;
    std::int64_t seconds = 0;
    std::int32_t microseconds = 0;
    std::string boot;  // the kernel's boot identifier

    bool operator==(const Owner&) const = default;
};

// The owner record's bytes: {"pid":…,"seconds":…,"microseconds":…,"boot":"…"}.
std::string encoded(const Owner& owner);
// The owner of a record's bytes in any key order; nothing for bytes over ownerRecordLimit, a
// missing key, a value of the wrong type or out of range.
std::optional<Owner> decodedOwner(std::string_view bytes);

// "Veltrin-" followed by a UUID in its canonical upper-case form, exactly.
bool isRootName(std::string_view name);

// What the sweep could learn about one entry of the temporary folder, without following links.
struct Entry {
    std::string name;
    bool isDirectory = false;     // a real folder: a symbolic link is none
    bool ownedByUser = false;     // owned by the user the instance runs as
    std::optional<Owner> owner;   // a readable owner record
    std::int64_t ageSeconds = 0;  // now minus the folder's modification time
};

// Whether the sweep deletes the entry. Never a non-root name, the instance's own root
// (`keeping`, a root name or empty), a link, another user's folder, or a root whose owner
// `isAlive` (which must answer true when it cannot tell); an ownerless root only while no
// other instance runs and when older than unmarkedAge.
bool removes(const Entry& entry, std::string_view keeping, bool anotherInstanceRunning,
             const std::function<bool(const Owner&)>& isAlive);

}  // namespace veltrin::ScratchSweep
