#pragma once

#include <QImage>
#include <optional>

#include "VeltrinCore/queue/rows/VeltrinBrand.h"

namespace veltrin::VeltrinBrand {

// The bird picture (`birdResource`) from the application's Resources folder, loaded once on
// first use; nothing when it is missing or unreadable. Main thread only.
const std::optional<QImage>& bird();

}  // namespace veltrin::VeltrinBrand
