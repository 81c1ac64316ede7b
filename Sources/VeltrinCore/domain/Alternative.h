#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/domain/JobState.h"
#include "VeltrinCore/domain/SourceKind.h"
#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin {

// An extra copy a user may ask for after the first one.
enum class Alternative { webp, jpeg, keepEditing };

// Every alternative in the order every walk over them uses: webp, jpeg, keepEditing.
inline constexpr std::array<Alternative, 3> allAlternatives{Alternative::webp, Alternative::jpeg,
                                                            Alternative::keepEditing};

// A lossless PNG copy above this share of its original is a disappointing saving.
inline constexpr double disappointingRatio = 0.75;

// "webp", "jpeg", "keepEditing".
std::string_view rawValue(Alternative alternative);
std::optional<Alternative> alternativeFromRawValue(std::string_view raw);
// The choice's label, such as "As WebP".
std::string_view title(Alternative alternative);
// A short line shown after the title ("opens everywhere" for JPEG), or nothing.
std::optional<std::string_view> reason(Alternative alternative);
// The format the worker converts to; nothing keeps the source's own format.
std::optional<ImageFormat> target(Alternative alternative);
bool preservesEditingData(Alternative alternative);
bool competesOnSize(Alternative alternative);

// The alternatives a finished job offers (at most one): a JPEG for a HEIC photo, the copy that
// keeps editing data for a PDF sharing copy, a WebP for a PNG whose copy is lossy or
// disappointing; nothing unless the job is ready or unchanged.
std::vector<Alternative> offeredAlternatives(const SourceKind& kind, std::optional<PNGRoute> route,
                                             std::int64_t originalBytes, std::int64_t resultBytes,
                                             JobState state, bool sharingCopy, bool grayscale);

}  // namespace veltrin
