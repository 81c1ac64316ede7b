/*
 * Reads the rules from JSON, turns the machine's memory into a lane count and picks out work that
 * must run alone. Decoding is all or nothing: one missing key or one value out of range gives the
 * serial rules, so file values and defaults are never mixed. make and the public fields skip
 * isValid, which is why lanes guards against bad values itself.
 */
#include "VeltrinCore/queue/ParallelRules.h"

#include <algorithm>
#include <limits>

#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin {

namespace {

bool isExclusive(const Job& job, std::int64_t exclusivePDFBytes) {
    auto kind = SourceKind::classify(job.source.filename().native(), std::nullopt);
    if (kind.kind == SourceKind::Case::video)
        return true;
    // Kinds other than video and PDF, images among them, are not held back by these rules.
    if (kind.kind != SourceKind::Case::pdf)
        return false;
    return !job.sourceBytes || *job.sourceBytes >= exclusivePDFBytes;
}

}  // namespace

ParallelRules ParallelRules::make(std::int64_t imageJobsAtOnce, std::int64_t exclusivePDFBytes,
                                  std::uint64_t memoryPerLaneBytes) {
    return {1, imageJobsAtOnce, exclusivePDFBytes, memoryPerLaneBytes};
}

bool ParallelRules::isValid() const {
    return schema == 1 && imageJobsAtOnce >= 1 && imageJobsAtOnce <= 4 && exclusivePDFBytes >= 0 &&
           memoryPerLaneBytes >= leastMemoryPerLane;
}

ParallelRules ParallelRules::decode(const std::optional<std::string>& bytes) {
    if (!bytes)
        return serial();
    // The last argument turns exceptions off: malformed text yields a discarded value, which is
    // not an object and so ends in the serial rules below.
    auto object = nlohmann::json::parse(*bytes, nullptr, false);
    if (!object.is_object())
        return serial();
    auto schema = protocol_json::exactInteger<std::int64_t>(object, "schema");
    auto jobs = protocol_json::exactInteger<std::int64_t>(object, "imageJobsAtOnce");
    auto pdf = protocol_json::exactInteger<std::int64_t>(object, "exclusivePDFBytes");
    auto memory = protocol_json::exactInteger<std::uint64_t>(object, "memoryPerLaneBytes");
    if (!schema || !jobs || !pdf || !memory)
        return serial();
    ParallelRules rules{*schema, *jobs, *pdf, *memory};
    return rules.isValid() ? rules : serial();
}

std::string ParallelRules::encoded() const {
    // ordered_json keeps the order of insertion; the plain json type would sort the keys by name.
    nlohmann::ordered_json object;
    object["schema"] = schema;
    object["imageJobsAtOnce"] = imageJobsAtOnce;
    object["exclusivePDFBytes"] = exclusivePDFBytes;
    object["memoryPerLaneBytes"] = memoryPerLaneBytes;
    return object.dump();
}

int ParallelRules::lanes(std::uint64_t physicalMemory) const {
    // Rules that were never validated may hold 0 here, which must not become the divisor.
    const std::uint64_t per = memoryPerLaneBytes == 0 ? 1 : memoryPerLaneBytes;
    const std::uint64_t cap = imageJobsAtOnce < 1 ? 0 : static_cast<std::uint64_t>(imageJobsAtOnce);
    const std::uint64_t lanes = std::min(physicalMemory / per, cap);
    // With 4 GB per lane and at most 3 image jobs, 16 GB gives 4, cut to 3, while 3 GB gives 0,
    // raised to 1.
    return static_cast<int>(std::clamp<std::uint64_t>(lanes, 1, std::numeric_limits<int>::max()));
}

bool ParallelRules::runsAlone(const WorkItem& item, const std::vector<Job>& jobs) const {
    auto job = std::find_if(jobs.begin(), jobs.end(),
                            [&](const Job& candidate) { return candidate.id == item.jobID; });
    return job == jobs.end() || isExclusive(*job, exclusivePDFBytes);
}

}  // namespace veltrin
