/*
 * Converts a worker's result to and from JSON, with its enumerations spelled as fixed words. One
 * table per enumeration serves both directions, so what `encoded` writes `decoded` can read back.
 * Optional fields are left out when absent; required ones, and words the tables do not know, make
 * decoding fail.
 */
#include "VeltrinCore/protocol/WorkerResult.h"

#include "VeltrinCore/base/RawValues.h"
#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin {

namespace {
// These words are the file format itself: changing one makes results written with the old word
// undecodable.
constexpr raw_values::Table<Outcome, 4> outcomes{{
    {Outcome::ready, "ready"},
    {Outcome::unchanged, "unchanged"},
    {Outcome::skipped, "skipped"},
    {Outcome::failed, "failed"},
}};
constexpr raw_values::Table<PNGRoute, 3> routes{{
    {PNGRoute::palette, "palette"},
    {PNGRoute::posterized, "posterized"},
    {PNGRoute::lossless, "lossless"},
}};
}  // namespace

std::string_view rawValue(Outcome outcome) {
    return raw_values::rawOf(outcomes, outcome);
}
std::string_view rawValue(PNGRoute route) {
    return raw_values::rawOf(routes, route);
}
std::optional<Outcome> outcomeFromRawValue(std::string_view raw) {
    return raw_values::valueOf(outcomes, raw);
}
std::optional<PNGRoute> pngRouteFromRawValue(std::string_view raw) {
    return raw_values::valueOf(routes, raw);
}

// Inside the initializers a name in parentheses means the parameter, not the member, so the moves
// take from the arguments. `timeRanOut` and `sourceDigest` are not parameters and have to be
// assigned on the finished object.
WorkerResult::WorkerResult(Outcome outcome, std::string message, std::int64_t originalBytes,
                           std::int64_t resultBytes, std::optional<std::string> artifact,
                           std::optional<PNGRoute> pngRoute, std::optional<bool> sharingCopy,
                           std::optional<bool> grayscale)
    : outcome(outcome),
      message(std::move(message)),
      originalBytes(originalBytes),
      resultBytes(resultBytes),
      artifact(std::move(artifact)),
      pngRoute(pngRoute),
      sharingCopy(sharingCopy),
      grayscale(grayscale) {}

// Both sizes are 0 here, so a skipped result carries no measurement of the file.
WorkerResult WorkerResult::skipped(std::string sentence) {
    return WorkerResult(Outcome::skipped, std::move(sentence), 0, 0);
}

std::string WorkerResult::encoded() const {
    // The ordered type keeps the keys in the order they are assigned below; the plain json type
    // would sort them by name.
    nlohmann::ordered_json object;
    object["version"] = version;
    object["outcome"] = std::string(rawValue(outcome));
    object["message"] = message;
    object["originalBytes"] = originalBytes;
    object["resultBytes"] = resultBytes;
    if (artifact)
        object["artifact"] = *artifact;
    if (pngRoute)
        object["pngRoute"] = std::string(rawValue(*pngRoute));
    if (sharingCopy)
        object["sharingCopy"] = *sharingCopy;
    if (grayscale)
        object["grayscale"] = *grayscale;
    // Written only when true; `decoded` reads a missing key as false, so both states survive the
    // round trip.
    if (timeRanOut)
        object["timeRanOut"] = true;
    if (sourceDigest)
        object["sourceDigest"] = *sourceDigest;
    return object.dump();
}

WorkerResult WorkerResult::decoded(const std::string& json) {
    using namespace protocol_json;
    const auto object = parseObject(json);
    WorkerResult result;
    result.version = requiredInteger(object, "version");
    // Two checks run in turn: a missing or non-string value fails in `requiredString`, an unlisted
    // word in `known`.
    result.outcome = known(outcomeFromRawValue(requiredString(object, "outcome")), "outcome");
    result.message = requiredString(object, "message");
    result.originalBytes = requiredInteger(object, "originalBytes");
    result.resultBytes = requiredInteger(object, "resultBytes");
    result.artifact = optionalString(object, "artifact");
    // A missing or null route stays empty, but a route that is present must be one of the listed
    // words, or the whole result is refused.
    if (auto route = optionalString(object, "pngRoute")) {
        result.pngRoute = known(pngRouteFromRawValue(*route), "pngRoute");
    }
    result.sharingCopy = optionalBool(object, "sharingCopy");
    result.grayscale = optionalBool(object, "grayscale");
    result.timeRanOut = optionalBool(object, "timeRanOut").value_or(false);
    result.sourceDigest = optionalString(object, "sourceDigest");
    return result;
}

}  // namespace veltrin
