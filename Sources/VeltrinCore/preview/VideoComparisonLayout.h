#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "VeltrinCore/preview/Loupe.h"
#include "VeltrinCore/preview/Rect.h"

namespace veltrin {

// Where each player's picture lies in the players area and which part of it shows, in the
// two display modes. Lengths are points of the players area, origin top-left, y downwards.
// Plain value, usable from any thread; nothing here fails.
class VideoComparisonLayout {
  public:
    // `divider`: both pictures on top of each other, the original left of a movable divider;
    // `sideBySide`: two half-width panes, original left, copy right.
    enum class Mode { divider, sideBySide };
    static constexpr std::array<Mode, 2> allModes{Mode::divider, Mode::sideBySide};
    static std::string_view rawValue(Mode mode);
    // Nothing for any text but "divider" and "sideBySide".
    static std::optional<Mode> mode(std::string_view rawValue);

    // The hint under the comparison, naming what the layout on show offers: "Space plays both ·
    // ← → step one frame", then "drag the divider" under the divider, then how to enter the
    // 100 % view or, in it, how to move around and leave it.
    static std::string caption(Mode mode, bool zoomed);

    // `clip`: the part of the area in which the player is visible; `picture`: where its whole
    // picture is drawn (it may reach beyond the clip at 100 %).
    struct Pane {
        Rect clip;
        Rect picture;
        bool operator==(const Pane&) const = default;
    };

    // `video` is the display size, `fraction` the divider's share (clamped to 0 … 1); with a
    // loupe both pictures are at 100 % with the loupe's origin at the viewport's corner.
    VideoComparisonLayout(Mode mode, Size area, Size video, double fraction,
                          const std::optional<Loupe>& loupe);

    const Pane& original() const { return original_; }
    const Pane& copy() const { return copy_; }

    // One player's viewport: half the width side by side, the whole area under the divider.
    static Size viewport(Mode mode, Size area);
    // `picture` scaled to fit `area`, whole points; (0, 0) when either has a side of 0.
    static Size fitted(Size picture, Size area);

    bool operator==(const VideoComparisonLayout&) const = default;

  private:
    Pane original_;
    Pane copy_;
};

}  // namespace veltrin
