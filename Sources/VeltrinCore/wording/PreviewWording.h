#pragma once

// The sentences the preview shows in place of a video comparison when its original cannot
// take part in it.
namespace veltrin::PreviewWording {

// Nothing is at the original's place any more: it was moved, deleted or lies on a drive no
// longer there. Saving needs it as well, so no save is offered.
inline constexpr const char* videoOriginalMissing =
    "The original video could not be opened. Put it back where it was, then reopen the preview.";

// The original is still the file the share copy was made from, but it cannot be played here;
// saving does not play it.
inline constexpr const char* videoOriginalUnplayable =
    "The original video could not be played. You can still save the share copy.";

}  // namespace veltrin::PreviewWording
