/*
 * Writes and reads the record that ties a scratch root to its process, and judges which roots may
 * be deleted. A record that can't be fully validated decodes to nothing. The verdict works on
 * facts passed in: name, kind and ownership must fit first, and then either the recorded owner or,
 * without one, the age decides.
 */
#include "VeltrinCore/queue/ScratchSweep.h"

#include "VeltrinCore/base/UUID.h"
#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin::ScratchSweep {

std::string encoded(const Owner& owner) {
    nlohmann::ordered_json object;
    object["pid"] = owner.pid;
    object["seconds"] = owner.seconds;
    object["microseconds"] = owner.microseconds;
    object["boot"] = owner.boot;
    return object.dump();
}

std::optional<Owner> decodedOwner(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(ownerRecordLimit))
        return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next test.
    auto object = nlohmann::json::parse(bytes, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    auto pid = protocol_json::exactInteger<std::int32_t>(object, "pid");
    auto seconds = protocol_json::exactInteger<std::int64_t>(object, "seconds");
    auto microseconds = protocol_json::exactInteger<std::int32_t>(object, "microseconds");
    auto boot = object.find("boot");
    if (!pid || !seconds || !microseconds || boot == object.end() || !boot->is_string())
        return std::nullopt;
    if (*pid <= 0 || *seconds < 0 || *microseconds < 0 || *microseconds >= 1'000'000)
        return std::nullopt;
    return Owner{*pid, *seconds, *microseconds, boot->get<std::string>()};
}

bool isRootName(std::string_view name) {
    if (!name.starts_with(rootPrefix))
        return false;
    const auto rest = name.substr(rootPrefix.size());
    auto id = UUID::fromString(rest);
    // Writing the UUID back and comparing rejects any other spelling the parser may accept.
    return id && id->string() == rest;
}

bool removes(const Entry& entry, std::string_view keeping, bool anotherInstanceRunning,
             const std::function<bool(const Owner&)>& isAlive) {
    if (!isRootName(entry.name) || entry.name == keeping || !entry.isDirectory ||
        !entry.ownedByUser)
        return false;
    // A known owner decides alone: neither the folder's age nor another running instance matters
    // here.
    if (entry.owner)
        return !isAlive(*entry.owner);
    return !anotherInstanceRunning && entry.ageSeconds > unmarkedAge;
}

}  // namespace veltrin::ScratchSweep
