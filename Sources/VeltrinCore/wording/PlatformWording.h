#pragma once

// Every sentence of the system that names the user's platform, its file manager, the computer
// or its mail app, in the form users of this platform read. Kept in one table so the
// application, the worker and the recognition of known sentences all use the same words.
namespace veltrin::PlatformWording {

inline constexpr const char* unreadableSource =
    "Veltrin isn't allowed to read this file, so it was left as it is. Check its permissions in "
    "the file manager, then add it again.";
inline constexpr const char* unreadableSourceAction = "Check its permissions in the file manager";
// A finished copy whose original can no longer be read is not saved until it can.
inline constexpr const char* originalUnreadable =
    "Veltrin isn't allowed to read the original, so the copy wasn't saved. Check its permissions "
    "in the file manager, then save again.";
inline constexpr const char* originalUnreadableRow =
    "Veltrin isn't allowed to read the original. Check its permissions in the file manager to "
    "save this copy.";
inline constexpr const char* originalUnreadableOffer = "Let Veltrin read the original to make it";
// The original of a video's share copy cannot be read, so it is neither played nor saved.
inline constexpr const char* videoOriginalUnreadable =
    "Veltrin isn't allowed to read the original video. Check its permissions in the file manager, "
    "then reopen the preview.";
// A file given that is a symbolic link, which this platform calls a link.
inline constexpr const char* notARegularFile =
    "This isn't a regular file. Add the original file instead of a link.";
inline constexpr const char* unknownDimensions =
    "Linux couldn't read this image's width and height, so it was left as it is.";
// Where a saved copy is shown: "Show the saved copy of X in the file manager".
inline constexpr const char* inFileManager = "in the file manager";
// The folders that are emptied by themselves, where a copy saved beside its original would
// disappear: "The original is in a folder …, so a copy next to it would disappear."
inline constexpr const char* emptiedFolders =
    "the system empties on its own, such as a mail attachment or a screenshot";
// The platform's own name where a sentence says what the platform cannot open.
inline constexpr const char* platformName = "Linux";
// A HEIC copy re-encoded by x265, the HEVC encoder libheif runs here, which no judge checked:
// the worker's message, the row's note once the user picked that copy, and the start of the
// row's note while the copy is only on offer. They name the encoder that makes the copy.
inline constexpr const char* heicRecompressed =
    "HEIC recompressed by x265 · not checked against Veltrin's quality rule · original "
    "preserved";
inline constexpr const char* heicResavedPicked = "Re-saved by x265 · quality not checked";
inline constexpr const char* heicResavedBy = "Re-saved by x265";
// Feedback that could not be posted points to the user's own mail program.
inline constexpr const char* feedbackNotAccepted =
    "Couldn't send it right now. You can try again, or send it with your mail app.";
inline constexpr const char* feedbackUnreachable =
    "Couldn't reach Veltrin's server. Check your connection, or send it with your mail app.";
inline constexpr const char* openMailApp = "Open in Mail App";
// Feedback in a build without a feedback server leaves through the user's own mail program.
inline constexpr const char* feedbackThroughMailApp =
    "Your mail app sends it to the people who make Veltrin.";
// The start of the notice when that program could not be opened; the address follows.
inline constexpr const char* mailAppNotOpened =
    "Your mail app couldn't be opened. Your message is still here, so you can copy it";

// The window's words for the file manager, the computer and where a dragged copy goes.
inline constexpr const char* showInFolder = "Show in Folder";
inline constexpr const char* showCopyInFolder = "Show Copy in Folder";
inline constexpr const char* showOriginalInFolder = "Show Original in Folder";
inline constexpr const char* showOriginalAction = "Show original in the file manager";
// Neither the file manager nor the desktop's opener could show a file.
inline constexpr const char* fileManagerNotOpened = "The file manager couldn't be opened.";
inline constexpr const char* privacyLine =
    "Everything stays on this computer · Originals untouched";
inline constexpr const char* privacyShort = "Everything stays on this computer";
inline constexpr const char* dragCopyHint = "Drag the copy into a folder, an email or a browser";

// The 100 % view's unit: a pixel of the screen, where the other platform counts points.
inline constexpr const char* zoomedImageHint = "100 %: one image pixel per screen pixel.";
inline constexpr const char* zoomImageHelp = "Show both at 100 %, one image pixel per screen pixel";
inline constexpr const char* zoomVideoHelp = "Show both at 100 %, one video pixel per screen pixel";

}  // namespace veltrin::PlatformWording
