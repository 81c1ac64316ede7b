/*
 * Builds a worker request and converts it to and from JSON. Since JSON text must be UTF-8 and a
 * path need not be, `encoded` adds a hexadecimal form of the input when plain output fails, and
 * `decoded` prefers that form when it is present.
 */
#include "VeltrinCore/protocol/WorkerRequest.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin {

namespace {

constexpr const char* hexDigits = "0123456789abcdef";

std::string hexOf(const std::string& bytes) {
    std::string hex;
    // Reading each byte as unsigned keeps the shift from yielding a negative index for bytes of
    // 0x80 and above.
    for (unsigned char byte : bytes) {
        hex += hexDigits[byte >> 4];
        hex += hexDigits[byte & 0xF];
    }
    return hex;
}

int hexValue(char digit) {
    const char* found = std::strchr(hexDigits, digit);
    // strchr also finds the terminating zero of `hexDigits`, so a zero character needs its own
    // test. Upper-case digits are refused.
    if (digit == '\0' || found == nullptr)
        throw DecodingError("inputBytes is not hexadecimal");
    return static_cast<int>(found - hexDigits);
}

std::string bytesOf(const std::string& hex) {
    if (hex.size() % 2 != 0)
        throw DecodingError("inputBytes is not hexadecimal");
    std::string bytes;
    // Two digits make one byte: "2f" gives 2 × 16 + 15 = 47, a slash. The even length checked
    // above keeps `i + 1` inside the text.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(hexValue(hex[i]) * 16 + hexValue(hex[i + 1]));
    return bytes;
}

}  // namespace

WorkerRequest WorkerRequest::make(std::string input, std::string scratch,
                                  std::optional<ImageFormat> target,
                                  std::optional<bool> preserveEditingData) {
    WorkerRequest request;
    request.parentPID = static_cast<std::int32_t>(getpid());
    request.input = std::move(input);
    request.scratch = std::move(scratch);
    request.target = target;
    request.preserveEditingData = preserveEditingData;
    return request;
}

std::string WorkerRequest::encoded() const {
    nlohmann::ordered_json object;
    object["version"] = version;
    if (parentPID)
        object["parentPID"] = *parentPID;
    object["input"] = input;
    object["scratch"] = scratch;
    if (target)
        object["target"] = std::string(rawValue(*target));
    if (preserveEditingData)
        object["preserveEditingData"] = *preserveEditingData;
    // dump() throws type_error on a string that is not valid UTF-8, which leads to the second form
    // below.
    try {
        return object.dump();
    } catch (const nlohmann::json::type_error&) {
        // The input's name is not UTF-8: it travels as bytes, so the worker opens that file.
        object["inputBytes"] = hexOf(input);
        // `ignore` drops the invalid bytes from the strings, where the default handling would
        // throw again.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
    }
}

WorkerRequest WorkerRequest::decoded(const std::string& json) {
    using namespace protocol_json;
    const auto object = parseObject(json);
    WorkerRequest request;
    request.version = requiredInteger(object, "version");
    if (auto pid = optionalInteger(object, "parentPID")) {
        // The range is checked on the 64-bit value, before the cast could silently cut it down to
        // another process's id.
        if (*pid < INT32_MIN || *pid > INT32_MAX)
            throw DecodingError("parentPID out of range");
        request.parentPID = static_cast<std::int32_t>(*pid);
    }
    request.input = requiredString(object, "input");
    // "input" stays required even when "inputBytes" replaces it, because the readable form may
    // lack bytes of the real path.
    if (auto bytes = optionalString(object, "inputBytes"))
        request.input = bytesOf(*bytes);
    request.scratch = requiredString(object, "scratch");
    if (auto target = optionalString(object, "target")) {
        request.target = known(imageFormatFromRawValue(*target), "target");
    }
    request.preserveEditingData = optionalBool(object, "preserveEditingData");
    return request;
}

}  // namespace veltrin
