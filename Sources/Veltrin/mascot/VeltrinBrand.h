#pragma once

#include <QImage>
#include <optional>

namespace veltrin {

// The application's brand assets.
struct VeltrinBrand {
    // The bird picture "Doz.png" from the application's Resources folder, loaded once on first
    // use; nothing when it is missing or unreadable. Main thread only.
    static const std::optional<QImage>& bird();
};

}  // namespace veltrin
