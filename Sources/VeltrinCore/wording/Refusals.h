#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VeltrinCore/protocol/WorkLimits.h"
#include "VeltrinCore/wording/PlatformWording.h"

// Every fixed sentence the user reads when a copy is declined, stopped at a limit or not saved,
// the builders that fill numbers and format titles into them, and the catalogue that recognises
// them again. Pure and stateless; safe from any thread.
namespace veltrin::Refusals {

// Files.
inline constexpr const char* emptyFile = "This file is empty.";
inline constexpr const char* overSizeLimit = "This file is over 200 MB, the most Veltrin handles.";
inline constexpr const char* videoOverSizeLimit =
    "This video is over 8 GB, the most Veltrin handles.";
inline constexpr const char* sourceChanged =
    "The source changed while it was being copied. Add it again.";
inline constexpr const char* unreadableSource = PlatformWording::unreadableSource;
inline constexpr const char* diskFull =
    "Your disk is full, so Veltrin stopped and left this file as it is. Free up some space, then "
    "add it again.";
inline constexpr const char* unsupportedFormat =
    "Veltrin doesn't compress this kind of file yet. Save it as PNG, JPEG, WebP, AVIF, HEIC, PDF, "
    "MP4 or MOV, then add it.";
inline constexpr const char* folder = "This is a folder. Add the files inside it instead.";
inline constexpr const char* notARegularFileSentence = PlatformWording::notARegularFile;

// Images.
inline constexpr const char* unreadableImage =
    "Veltrin couldn't read this file as an image. It may be damaged or saved in another format.";
inline constexpr const char* animatedImage =
    "Animated images aren't supported yet, so this one was left as it is.";
inline constexpr const char* unsupportedColourMode =
    "HDR, 16-bit and CMYK images aren't supported yet. Export an 8-bit RGB copy and add that.";
inline constexpr const char* unknownDimensions = PlatformWording::unknownDimensions;

// PDFs.
inline constexpr const char* pdfLockedOrDamaged =
    "This PDF is password-protected or damaged, so Veltrin can't open it. Remove the password or "
    "export it again, then add it.";
inline constexpr const char* pdfNoPages = "This PDF has no pages, so there is nothing to compress.";
inline constexpr const char* pdfPageTooLarge =
    "A page of this PDF is over 200 inches on a side, which Veltrin doesn't handle, so it was left "
    "as it is.";
inline constexpr const char* pdfImageTooLarge =
    "This PDF holds an image over 40 megapixels, or one Veltrin can't measure, so it was left as "
    "it is.";
inline constexpr const char* pdfTooComplex =
    "This PDF has more internal parts than Veltrin can check safely, so it was left as it is.";
inline constexpr const char* pdfImagesTooLargeToVerify =
    "This PDF's images are too large in total for Veltrin to prove its copy keeps them, so it was "
    "left as it is.";

// Videos.
inline constexpr const char* videoNoPicture =
    "Veltrin can't find a picture in this file, or can't open it (it may be protected or "
    "damaged), so it was left as it is.";
inline constexpr const char* videoSeveralTracks =
    "This video has more than one picture track, which Veltrin can't keep yet, so it was left as "
    "it is.";
inline constexpr const char* videoTilted =
    "This video is mirrored or turned at an angle Veltrin can't keep yet, so it was left as it "
    "is. Export it upright, then add it.";
inline constexpr const char* videoAlpha =
    "This video has transparency, which an MP4 copy can't keep, so it was left as it is.";
inline constexpr const char* videoSlowMotion =
    "This is a slow-motion clip. Veltrin would play it at normal speed, so it was left as it is.";
inline constexpr const char* videoColour =
    "This video's colours (HDR10, Dolby Vision or a wide colour range) can't be converted safely "
    "yet, so it was left as it is.";
inline constexpr const char* videoOlderColour =
    "This video uses an older colour standard that the copy would misread, so it was left as it "
    "is.";
inline constexpr const char* videoNoSetting =
    "This copy of Veltrin has no setting for a video like this one, so it was left as it is.";
inline constexpr const char* videoTimestamps =
    "This video's timing is broken (its frames jump in time), so it was left as it is.";
inline constexpr const char* videoTooSmall =
    "This video's picture is too small or too short for Veltrin to make a copy, so it was left as "
    "it is.";
inline constexpr const char* videoTooLong =
    "This video is too long for Veltrin to make a copy of, so it was left as it is. Trim it, then "
    "add it again.";
inline constexpr const char* videoNoRoom =
    "There isn't enough free space to make a copy of this video, so it was left as it is. Free up "
    "some space, then add it again.";
inline constexpr const char* videoUnavailable =
    "This copy of Veltrin can't make video copies, so the video was left as it is.";
inline constexpr const char* videoEncodeFailed =
    "Veltrin couldn't make a copy of this video, so it was left as it is.";
inline constexpr const char* videoStalled =
    "Making this video's copy stopped making progress, so Veltrin stopped and left it as it is.";
inline constexpr const char* videoDecodesFarMore =
    "This video's edits make Veltrin decode far more of it than it plays, so Veltrin stopped and "
    "left it as it is.";
inline constexpr const char* videoTimeLimit =
    "This video took more than three hours, so Veltrin stopped and left it as it is.";
inline constexpr const char* videoAlreadyLight =
    "Original kept · this video is already about as light as a share copy gets, so no smaller "
    "copy was made.";

// Limits of a run.
inline constexpr const char* memoryLimit =
    "This file needed more than 2 GB of memory, so Veltrin stopped and left it as it is.";
inline constexpr const char* storageLimit =
    "This file needed more than 600 MB of temporary space, so Veltrin stopped and left it as it "
    "is.";
inline constexpr const char* timeLimit =
    "This file took more than two minutes, so Veltrin stopped and left it as it is.";

// Saving a copy.
inline constexpr const char* saveDiskFull =
    "The disk you're saving to is full. Free up some space, or save the copy to another disk.";
inline constexpr const char* saveNotAllowed =
    "Veltrin isn't allowed to write in that folder. Save the copy to another folder.";
inline constexpr const char* saveFailed =
    "The copy couldn't be written to that folder. Save it again, or save it to another folder.";
inline constexpr const char* saveNamesTaken =
    "That folder already holds 10000 copies with this name. Save the copy to another folder.";
// The original is not at its place, or cannot be read there: the copy waits for it, and is
// saved by the next Save once the original is back as it was.
inline constexpr const char* originalMissing =
    "The original isn't where it was, so the copy wasn't saved. Put it back, then save again.";
inline constexpr const char* originalUnreadable = PlatformWording::originalUnreadable;
// What the copy's row and preview say meanwhile.
inline constexpr const char* originalMissingRow =
    "The original isn't where it was. Put it back to save this copy.";
inline constexpr const char* originalUnreadableRow = PlatformWording::originalUnreadableRow;
// What an offer of another copy of the original says meanwhile: that copy is made from the
// original, so it can be asked for only once the original is back.
inline constexpr const char* originalMissingOffer = "Put the original back to make it";
inline constexpr const char* originalUnreadableOffer = PlatformWording::originalUnreadableOffer;
inline constexpr const char* originalSilentOffer =
    "Reconnect the disk or network share holding the original to make it";
// The original was replaced or rewritten with other content after its copy was finished: the
// copy is of what is no longer there, so it goes, as its row, its preview and Save say.
inline constexpr const char* originalChanged =
    "The original has changed since its copy was made. Add it again for a new copy.";
// The disk or network share holding the original has stopped answering Veltrin's looks: the
// copy waits for it as for an original put away.
inline constexpr const char* originalSilent =
    "The disk or network share holding the original isn't answering, so the copy wasn't saved. "
    "Reconnect it, then save again.";
inline constexpr const char* originalSilentRow =
    "The disk or network share holding the original isn't answering. Reconnect it to save this "
    "copy.";
// What the row of a file just added says while the disk or share holding it does not answer
// what lies at its path: it starts once it answers.
inline constexpr const char* arrivalSilentRow =
    "The disk or network share holding this file isn't answering. It will be compressed once it "
    "answers.";
// What the row says while Save makes sure its original still holds what the copy was made from,
// which for a large original touched since means reading it whole.
inline constexpr const char* originalChecking =
    "Checking that the original hasn't changed before saving the copy…";
// Shown while Save waits on the folder the copy goes to.
inline constexpr const char* copySaving = "Saving the copy…";

// Largest image or PDF source accepted (200 MiB).
inline constexpr std::int64_t sourceLimitBytes = 209'715'200;

// Builders. Numbers are written in plain decimal; a format is a title such as "WebP".
// The megapixel figure is width × height in millions, rounded half away from zero.
std::string tooManyPixels(std::int64_t width, std::int64_t height, std::string_view format,
                          std::int64_t ceilingMegapixels);
std::string sideTooLong(std::int64_t width, std::int64_t height, std::string_view format,
                        std::int64_t sideCeiling);
// An image beyond the longest side the platform's image decoding opens. The name keeps the
// other platform's (where the system's decoder sets the limit); the sentence names this one.
std::string beyondMacOSSide(std::int64_t width, std::int64_t height, std::int64_t sideLimit);
std::string damaged(std::string_view format);
// "Veltrin couldn't make an AVIF copy…", the format after its article (withArticle).
std::string encodeFailed(std::string_view format);
std::string profileNotConvertible(std::string_view profileName);
std::string grayscaleNotConvertible(std::string_view format);
std::string pdfTooManyPages(std::int64_t pages);
std::string pdfPageTooDetailed(std::int64_t page, std::int64_t megapixels,
                               std::int64_t ceilingMegapixels);
std::string queueFull(std::int64_t notAdded);
std::string notARegularFile(bool isDirectory);
std::string timeLimitSentence(const WorkLimits& limits);
// "An" before a title starting with A, E, I, O or U (upper case), "A" otherwise.
std::string_view article(std::string_view format);
// The title after its article inside a sentence: "an AVIF", "a HEIC", "a WebP".
std::string withArticle(std::string_view format);

// The refusal for a file that must not be taken at all, or nothing. Each argument is what the
// caller could read of the file (nothing when unreadable, which counts as false); `name` is
// used only for its extension, which picks the video limit (8 GiB) over the 200 MiB limit.
std::optional<std::string> unacceptableFile(std::optional<bool> isRegularFile,
                                            std::optional<bool> isDirectory,
                                            std::optional<bool> isSymbolicLink,
                                            std::optional<bool> isAliasFile,
                                            std::optional<std::int64_t> bytes,
                                            std::optional<std::string_view> name);

// The message itself when it is one of the system's refusal sentences (numbers and format
// titles included, and they must agree with each other), the colour-profile sentence with its
// profile name replaced by "…", otherwise nothing.
std::optional<std::string> feedbackSentence(std::string_view message);

struct CatalogueEntry {
    std::string id;
    std::string sentence;
    std::optional<std::string> action;  // a short hint, or nothing
};

// Every refusal sentence, 68 in all, with an identifier and a hint; built once.
const std::vector<CatalogueEntry>& catalogue();

// The document features that make the PDF job leave a PDF as it is.
enum class PDFFeature {
    form,
    signature,
    protection,
    tags,
    bookmarks,
    attachments,
    automaticActions,
    printProfile,
    pageLinks,
    media,
    comments
};

inline constexpr std::array<PDFFeature, 11> allPDFFeatures{PDFFeature::form,
                                                           PDFFeature::signature,
                                                           PDFFeature::protection,
                                                           PDFFeature::tags,
                                                           PDFFeature::bookmarks,
                                                           PDFFeature::attachments,
                                                           PDFFeature::automaticActions,
                                                           PDFFeature::printProfile,
                                                           PDFFeature::pageLinks,
                                                           PDFFeature::media,
                                                           PDFFeature::comments};

std::string_view rawValue(PDFFeature feature);
std::optional<PDFFeature> pdfFeatureFromRawValue(std::string_view raw);
// The feature a PDF name such as "/AcroForm" announces, or nothing.
std::optional<PDFFeature> pdfFeatureFromPDFName(std::string_view pdfName);
// The feature of an annotation subtype written without the solidus ("Link"); nothing or an
// unknown subtype counts as a comment.
PDFFeature pdfFeatureFromAnnotation(std::optional<std::string_view> subtype);
// Navigation actions ("/GoTo", "/Named" …) are page links; every other action is automatic.
PDFFeature pdfFeatureFromAction(std::string_view actionType);
const char* sentence(PDFFeature feature);
bool keptInPlace(PDFFeature feature);

// PDF names (with the solidus) the PDF job looks for; each built once.
const std::set<std::string>& pdfDocumentKeys();
const std::set<std::string>& pdfAnnotationSubtypes();
const std::set<std::string>& pdfKeptInPlaceKeys();
const std::set<std::string>& pdfKitDropsKeys();

}  // namespace veltrin::Refusals
