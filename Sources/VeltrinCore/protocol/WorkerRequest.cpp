#include "VeltrinCore/protocol/WorkerRequest.h"

#include <unistd.h>

#include <climits>

#include "VeltrinCore/protocol/ProtocolJSON.h"

namespace veltrin {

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
    return object.dump();
}

WorkerRequest WorkerRequest::decoded(const std::string& json) {
    using namespace protocol_json;
    const auto object = parseObject(json);
    WorkerRequest request;
    request.version = requiredInteger(object, "version");
    if (auto pid = optionalInteger(object, "parentPID")) {
        if (*pid < INT32_MIN || *pid > INT32_MAX)
            throw DecodingError("parentPID out of range");
        request.parentPID = static_cast<std::int32_t>(*pid);
    }
    request.input = requiredString(object, "input");
    request.scratch = requiredString(object, "scratch");
    if (auto target = optionalString(object, "target")) {
        request.target = known(imageFormatFromRawValue(*target), "target");
    }
    request.preserveEditingData = optionalBool(object, "preserveEditingData");
    return request;
}

}  // namespace veltrin
