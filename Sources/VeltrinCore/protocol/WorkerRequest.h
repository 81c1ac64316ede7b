#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeltrinCore/domain/ImageFormat.h"

namespace veltrin {

// "request.json": what the application asks of one worker run.
struct WorkerRequest {
    static constexpr std::int64_t protocolVersion = 1;
    // Each reader refuses a larger protocol file before decoding it.
    static constexpr std::int64_t largestFileBytes = 16383;

    std::int64_t version = protocolVersion;
    std::optional<std::int32_t> parentPID;  // absent: the worker takes its own parent's id
    std::string input;                      // absolute path of the file to compress
    std::string scratch;                    // absolute path of the work item's scratch folder
    std::optional<ImageFormat> target;      // absent: the file keeps its own format
    std::optional<bool> preserveEditingData;

    // The application's request: version 1 and the calling process's own id as parentPID.
    static WorkerRequest make(std::string input, std::string scratch,
                              std::optional<ImageFormat> target = std::nullopt,
                              std::optional<bool> preserveEditingData = std::nullopt);

    // Compact JSON; absent optionals are left out. An input path that is not UTF-8, which a
    // JSON text cannot hold, is written as "input" without the bytes that break it and, byte
    // for byte, as "inputBytes" (lower-case hexadecimal).
    std::string encoded() const;
    // Throws DecodingError when a required key is missing or a value has the wrong type.
    // "inputBytes", when present, is the input.
    static WorkerRequest decoded(const std::string& json);

    bool operator==(const WorkerRequest&) const = default;
};

}  // namespace veltrin
