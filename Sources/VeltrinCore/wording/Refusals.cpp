/*
 * Builds the sentences that tell why a file was refused, and recognises them again later.
 * Sentences with numbers or names are put together by small functions, and the catalogue pairs
 * sample sentences with a key and an optional short action. `feedbackSentence` accepts a message
 * if it equals a fixed sentence, or if the same functions, fed with the numbers read from the
 * message, produce it again. PDF features have their own tables, which lead from PDF names,
 * annotation subtypes and action types to a feature, and from there to its sentence. Several
 * tables are indexed by the feature's enum value, so their order matters.
 */
#include "VeltrinCore/wording/Refusals.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/base/RawValues.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/video/VideoShare.h"

namespace veltrin::Refusals {

namespace {

using std::to_string;

// `keptInPlace` is true for form, tags, bookmarks, page links and comments, the same features
// whose sentence offers that a changed copy can be compressed.
struct FeatureFacts {
    PDFFeature feature;
    const char* sentence;
    bool keptInPlace;
};

// `factsOf` reads this by position, not by the `feature` field, so rows must stand in the order of
// the enum's values. A row too few would still compile and leave a null sentence at the end.
constexpr std::array<FeatureFacts, 11> featureFacts{{
    {PDFFeature::form,
     "This PDF has a fillable form, which Veltrin can't keep yet, so it was left as it is. A "
     "flattened copy can be compressed.",
     true},
    {PDFFeature::signature,
     "This PDF is digitally signed. Any change would break the signature, so it was left as it "
     "is.",
     false},
    {PDFFeature::protection,
     "This PDF has permission restrictions, so Veltrin left it as it is. Remove them, then add it.",
     false},
    {PDFFeature::tags,
     "This PDF has accessibility tags, which Veltrin can't keep yet, so it was left as it is. A "
     "copy without tags can be compressed.",
     true},
    {PDFFeature::bookmarks,
     "This PDF has bookmarks, which Veltrin can't keep yet, so it was left as it is. A copy "
     "without bookmarks can be compressed.",
     true},
    {PDFFeature::attachments,
     "This PDF has attached files, which Veltrin can't keep yet, so it was left as it is. Save and "
     "remove them, then add it.",
     false},
    {PDFFeature::automaticActions,
     "This PDF runs actions or scripts when it opens, which Veltrin can't keep yet, so it was left "
     "as it is.",
     false},
    {PDFFeature::printProfile,
     "This is an archival or print PDF (PDF/A or PDF/X), which Veltrin can't keep yet, so it was "
     "left as it is.",
     false},
    {PDFFeature::pageLinks,
     "This PDF has links to its own pages, which Veltrin can't keep yet, so it was left as it is. "
     "A copy without them can be compressed.",
     true},
    {PDFFeature::media,
     "This PDF has audio or video, which Veltrin can't keep yet, so it was left as it is.", false},
    {PDFFeature::comments,
     "This PDF has comments or highlights, which Veltrin can't keep yet, so it was left as it is. "
     "A flattened copy can be compressed.",
     true},
}};

// Both directions use this table: `rawValue` writes these names, also into the catalogue's "pdf."
// keys, and `pdfFeatureFromRawValue` reads them back. Renaming one changes both.
constexpr raw_values::Table<PDFFeature, 11> featureNames{{
    {PDFFeature::form, "form"},
    {PDFFeature::signature, "signature"},
    {PDFFeature::protection, "protection"},
    {PDFFeature::tags, "tags"},
    {PDFFeature::bookmarks, "bookmarks"},
    {PDFFeature::attachments, "attachments"},
    {PDFFeature::automaticActions, "automaticActions"},
    {PDFFeature::printProfile, "printProfile"},
    {PDFFeature::pageLinks, "pageLinks"},
    {PDFFeature::media, "media"},
    {PDFFeature::comments, "comments"},
}};

// Several names may lead to one feature. Names carry the leading slash here. Page links and
// comments have no row, since they are found through annotations and actions instead.
constexpr raw_values::Table<PDFFeature, 21> pdfNames{{
    {PDFFeature::form, "/AcroForm"},
    {PDFFeature::form, "/XFA"},
    {PDFFeature::form, "/Widget"},
    {PDFFeature::signature, "/ByteRange"},
    {PDFFeature::signature, "/Sig"},
    {PDFFeature::signature, "/Perms"},
    {PDFFeature::protection, "/Encrypt"},
    {PDFFeature::tags, "/StructTreeRoot"},
    {PDFFeature::tags, "/MarkInfo"},
    {PDFFeature::bookmarks, "/Outlines"},
    {PDFFeature::attachments, "/EmbeddedFiles"},
    {PDFFeature::attachments, "/Collection"},
    {PDFFeature::attachments, "/AF"},
    {PDFFeature::attachments, "/FileAttachment"},
    {PDFFeature::automaticActions, "/AA"},
    {PDFFeature::automaticActions, "/JavaScript"},
    {PDFFeature::printProfile, "/OutputIntents"},
    {PDFFeature::printProfile, "/GTS_PDFXVersion"},
    {PDFFeature::media, "/RichMedia"},
    {PDFFeature::media, "/Movie"},
    {PDFFeature::media, "/Sound"},
}};

// Subtypes stand without a slash here, unlike in `pdfNames`: "Widget" is found in this table and
// "/Widget" in the other.
constexpr raw_values::Table<PDFFeature, 7> annotationSubtypes{{
    {PDFFeature::pageLinks, "Link"},
    {PDFFeature::form, "Widget"},
    {PDFFeature::attachments, "FileAttachment"},
    {PDFFeature::media, "Movie"},
    {PDFFeature::media, "Sound"},
    {PDFFeature::media, "Screen"},
    {PDFFeature::media, "RichMedia"},
}};

// There is no bounds check, so the feature must be one of those with a row in `featureFacts`.
const FeatureFacts& factsOf(PDFFeature feature) {
    return featureFacts[static_cast<std::size_t>(feature)];
}

std::vector<CatalogueEntry> buildCatalogue() {
    using Entry = CatalogueEntry;
    // Sentences that take numbers or names are made with sample values. They matter beyond
    // display: `isFixedSentence` takes every sentence in the catalogue as a known one.
    std::vector<Entry> entries{
        {"emptyFile", emptyFile, std::nullopt},
        {"overSizeLimit", overSizeLimit, std::nullopt},
        {"folder", notARegularFile(true), "Add the files inside it"},
        {"notARegularFile", notARegularFile(false), "Add the original file"},
        {"sourceChanged", sourceChanged, "Add it again"},
        {"unreadableSource", unreadableSource, PlatformWording::unreadableSourceAction},
        {"diskFull", diskFull, "Free up some space"},
        {"unreadableImage", unreadableImage, std::nullopt},
        {"unsupportedFormat", unsupportedFormat,
         "Save it as PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV"},
        {"animatedImage", animatedImage, std::nullopt},
        {"unsupportedColourMode", unsupportedColourMode, "Export an 8-bit RGB copy"},
        {"tooManyPixels", tooManyPixels(8064, 6048, "JPEG", 40), "Export a smaller copy"},
        {"sideTooLong", sideTooLong(20000, 1500, "WebP", 16383), std::nullopt},
        {"beyondMacOSSide", beyondMacOSSide(4, 200001, 200000), std::nullopt},
        {"unknownDimensions", unknownDimensions, std::nullopt},
        {"damaged", damaged("JPEG"), std::nullopt},
        {"encodeFailed", encodeFailed("WebP"), std::nullopt},
        {"profileNotConvertible", profileNotConvertible("Camera RGB"), "Export an sRGB copy"},
        {"pdfLockedOrDamaged", pdfLockedOrDamaged, "Remove the password or export it again"},
        {"pdfNoPages", pdfNoPages, std::nullopt},
        {"pdfTooManyPages", pdfTooManyPages(140), "Split it into parts of 100 pages or fewer"},
        {"pdfPageTooLarge", pdfPageTooLarge, std::nullopt},
        {"pdfImageTooLarge", pdfImageTooLarge, std::nullopt},
        {"pdfPageTooDetailed", pdfPageTooDetailed(3, 62, 40), "Scan it at 300 dpi"},
        {"pdfTooComplex", pdfTooComplex, std::nullopt},
        {"pdfImagesTooLargeToVerify", pdfImagesTooLargeToVerify, std::nullopt},
    };
    // Read by the feature's enum value in the loop below, so it has to keep the same order as
    // `featureFacts`. No value means that the feature's entry offers no action.
    const std::array<std::optional<std::string>, 11> featureActions{
        "A flattened copy can be compressed",
        std::nullopt,
        "Remove them",
        "A copy without tags can be compressed",
        "A copy without bookmarks can be compressed",
        "Save and remove them",
        std::nullopt,
        std::nullopt,
        "A copy without them can be compressed",
        std::nullopt,
        "A flattened copy can be compressed"};
    for (auto feature : allPDFFeatures) {
        // The form feature, for example, gets the key "pdf.form".
        entries.push_back({"pdf." + std::string(rawValue(feature)), sentence(feature),
                           featureActions[static_cast<std::size_t>(feature)]});
    }
    // Kept apart from the first list so that the PDF features land between the two in the finished
    // catalogue.
    const std::vector<Entry> videoAndLimits{
        {"videoOverSizeLimit", videoOverSizeLimit, std::nullopt},
        {"videoNoPicture", videoNoPicture, std::nullopt},
        {"videoSeveralTracks", videoSeveralTracks, std::nullopt},
        {"videoTilted", videoTilted, "Export it upright"},
        {"videoAlpha", videoAlpha, std::nullopt},
        {"videoSlowMotion", videoSlowMotion, std::nullopt},
        {"videoColour", videoColour, std::nullopt},
        {"videoOlderColour", videoOlderColour, std::nullopt},
        {"videoNoSetting", videoNoSetting, std::nullopt},
        {"videoTimestamps", videoTimestamps, std::nullopt},
        {"videoTooSmall", videoTooSmall, std::nullopt},
        {"videoTooLong", videoTooLong, "Trim it"},
        {"videoNoRoom", videoNoRoom, "Free up some space"},
        {"videoUnavailable", videoUnavailable, std::nullopt},
        {"videoEncodeFailed", videoEncodeFailed, std::nullopt},
        {"videoStalled", videoStalled, std::nullopt},
        {"videoDecodesFarMore", videoDecodesFarMore, std::nullopt},
        {"videoTimeLimit", videoTimeLimit, std::nullopt},
        {"videoAlreadyLight", videoAlreadyLight, std::nullopt},
        {"grayscaleNotConvertible", grayscaleNotConvertible("WebP"),
         "The compressed copy is still yours"},
        {"queueFull", queueFull(12), "Clear finished files, then add them again"},
        {"memoryLimit", memoryLimit, std::nullopt},
        {"storageLimit", storageLimit, std::nullopt},
        {"timeLimit", timeLimit, std::nullopt},
        {"saveDiskFull", saveDiskFull, "Free up some space, or save the copy to another disk"},
        {"saveNotAllowed", saveNotAllowed, "Save the copy to another folder"},
        {"saveFailed", saveFailed, "Save it again, or save it to another folder"},
        {"saveNamesTaken", saveNamesTaken, "Save the copy to another folder"},
        {"originalMissing", originalMissing, "Put it back"},
        {"originalUnreadable", originalUnreadable, PlatformWording::unreadableSourceAction},
        {"originalChanged", originalChanged, "Add it again"},
    };
    entries.insert(entries.end(), videoAndLimits.begin(), videoAndLimits.end());
    return entries;
}

// The maximal runs of ASCII digits, in order; runs too large for 64 bits are skipped.
std::vector<std::int64_t> numbersIn(std::string_view message) {
    // "This image is 8064 × 6048 pixels, about 49 megapixels. Veltrin handles JPEG up to 40."
    // gives 8064, 6048, 49 and 40.
    std::vector<std::int64_t> numbers;
    std::size_t position = 0;
    while (position < message.size()) {
        auto start = message.find_first_of("0123456789", position);
        if (start == std::string_view::npos)
            break;
        auto end = message.find_first_not_of("0123456789", start);
        // The run reaches the end of the message.
        if (end == std::string_view::npos)
            end = message.size();
        std::int64_t value = 0;
        auto [last, error] = std::from_chars(message.data() + start, message.data() + end, value);
        // `from_chars` reports a value beyond 64 bits as an error; the run is then left out and
        // the later numbers move one place forward.
        if (error == std::errc() && last == message.data() + end)
            numbers.push_back(value);
        // Continues after the run in either case, so each pass moves on and the loop ends.
        position = end;
    }
    return numbers;
}

// The sentences whose numbers come from the message itself, so they agree with each other.
std::set<std::string> numberedSentences(const std::vector<std::int64_t>& n) {
    // Candidates are made without knowing which sentence the message is. Surplus ones do no harm,
    // as the caller compares the whole text: a leading zero, as in "0140 pages", is lost in the
    // rebuilt sentence, so that message does not match.
    std::set<std::string> allowed;
    if (n.size() >= 1) {
        // Only the first number varies in these two; the 100 and the 50 that follow are part of
        // their wording.
        allowed.insert(pdfTooManyPages(n[0]));
        allowed.insert(queueFull(n[0]));
    }
    if (n.size() >= 3) {
        // The positions follow the order in which each sentence prints its numbers. Moving a
        // number in the wording means changing the index here too.
        allowed.insert(pdfPageTooDetailed(n[0], n[1], n[2]));
        allowed.insert(beyondMacOSSide(n[0], n[1], n[2]));
        for (auto format : allImageFormats)
            allowed.insert(sideTooLong(n[0], n[1], title(format), n[2]));
    }
    if (n.size() >= 4) {
        // The third number, the rounded megapixels, is not passed on: `tooManyPixels` works it out
        // again from width and height, so a message whose figure disagrees with its sides is not
        // recognised.
        for (auto format : allImageFormats)
            allowed.insert(tooManyPixels(n[0], n[1], title(format), n[3]));
    }
    return allowed;
}

bool isFixedSentence(std::string_view message) {
    // Filled on the first call and only read afterwards. `std::less<>` lets `contains` compare a
    // string view without making a string.
    static const std::set<std::string, std::less<>> fixed = [] {
        std::set<std::string, std::less<>> sentences;
        for (const auto& entry : catalogue())
            sentences.insert(entry.sentence);
        // Refused conversions have no entry in the catalogue, so they are added by hand; a new
        // sentence of this sort must be added here to be recognised.
        for (const char* conversion :
             {ConversionPlan::jpegIsNotATarget, ConversionPlan::transparentHEICIsNotAJPEG,
              ConversionPlan::grayscaleHEICIsNotAJPEG, ConversionPlan::pngIsNotATarget,
              ConversionPlan::heicIsNotATarget, ConversionPlan::heicHasNoReferenceDecoder,
              ConversionPlan::pdfHasNoImageTarget})
            sentences.insert(conversion);
        // The catalogue holds these with one sample format each; here they are added for all image
        // formats.
        for (auto format : allImageFormats) {
            sentences.insert(damaged(title(format)));
            sentences.insert(encodeFailed(title(format)));
            sentences.insert(grayscaleNotConvertible(title(format)));
        }
        return sentences;
    }();
    return fixed.contains(message);
}

}  // namespace

std::string tooManyPixels(std::int64_t width, std::int64_t height, std::string_view format,
                          std::int64_t ceilingMegapixels) {
    // The sides become doubles before they are multiplied, because `numberedSentences` may pass
    // any 64-bit numbers found in a message and an integer product could overflow. 8064 × 6048 is
    // 48,771,072 pixels, which rounds to 49.
    const double megapixels =
        std::round(static_cast<double>(width) * static_cast<double>(height) / 1'000'000.0);
    // Room for the largest finite double, which takes 309 digits without decimals.
    char rounded[400];
    std::snprintf(rounded, sizeof rounded, "%.0f", megapixels);
    return "This image is " + to_string(width) + " × " + to_string(height) + " pixels, about " +
           rounded + " megapixels. Veltrin handles " + std::string(format) + " up to " +
           to_string(ceilingMegapixels) + ". Export a smaller copy, then add it.";
}

// Width, height and ceiling must stay the first three numbers of the sentence, since
// `numberedSentences` reads them by place. A 20000 × 1500 WebP gets "A WebP can be at most 16383
// pixels on each side".
std::string sideTooLong(std::int64_t width, std::int64_t height, std::string_view format,
                        std::int64_t sideCeiling) {
    return "This image is " + to_string(width) + " × " + to_string(height) + " pixels. " +
           std::string(article(format)) + " " + std::string(format) + " can be at most " +
           to_string(sideCeiling) + " pixels on each side, so it was left as it is.";
}

// The platform in the sentence comes from `PlatformWording::platformName`, whatever the function
// is called.
std::string beyondMacOSSide(std::int64_t width, std::int64_t height, std::int64_t sideLimit) {
    return "This image is " + to_string(width) + " × " + to_string(height) + " pixels. " +
           PlatformWording::platformName + " can't open an image over " + to_string(sideLimit) +
           " pixels on a side, so it was left as it is.";
}

std::string damaged(std::string_view format) {
    return "This " + std::string(format) +
           " is damaged or incomplete, so no smaller copy was made.";
}

std::string encodeFailed(std::string_view format) {
    return "Veltrin couldn't make " + withArticle(format) +
           " copy of this image, so it was left as it is.";
}

// The words around the name are repeated as prefix and suffix in `feedbackSentence`; both places
// must change together, or the message is no longer recognised.
std::string profileNotConvertible(std::string_view profileName) {
    return "Veltrin couldn't convert this image's color profile (" + std::string(profileName) +
           ") to sRGB. Export an sRGB copy, then add it.";
}

std::string grayscaleNotConvertible(std::string_view format) {
    return "Grayscale images can't be made into " + std::string(format) +
           " yet: it would add two color channels the original never had. The compressed copy is "
           "still yours.";
}

// The page count has to remain the first number in the text, as that is the one
// `numberedSentences` takes.
std::string pdfTooManyPages(std::int64_t pages) {
    return "This PDF has " + to_string(pages) +
           " pages. Veltrin handles up to 100. Split it into parts of 100 pages or fewer, then add "
           "them.";
}

// Page, megapixels and ceiling come before the fixed 600 and 300 dpi, so they are the first three
// numbers read back.
std::string pdfPageTooDetailed(std::int64_t page, std::int64_t megapixels,
                               std::int64_t ceilingMegapixels) {
    return "Page " + to_string(page) + " of this PDF holds about " + to_string(megapixels) +
           " megapixels of images. Veltrin handles up to " + to_string(ceilingMegapixels) +
           " a page, a letter page at 600 dpi. Scan it at 300 dpi, then add it.";
}

std::string queueFull(std::int64_t notAdded) {
    // Chooses the singular in three places: 1 gives "1 file wasn't added" and "add it again", 12
    // gives "12 files weren't added" and "add them again". Zero takes the plural.
    const bool one = notAdded == 1;
    return to_string(notAdded) + (one ? " file wasn't" : " files weren't") +
           " added: the list holds 50. Clear finished files, then add " + (one ? "it" : "them") +
           " again.";
}

std::string notARegularFile(bool isDirectory) {
    return isDirectory ? folder : notARegularFileSentence;
}

std::string timeLimitSentence(const WorkLimits& limits) {
    return limits.timeSentence;
}

// Goes by the first letter alone, and only by capitals: "AVIF" gives "An", while "JPEG", "HEIC"
// and an empty name give "A".
std::string_view article(std::string_view format) {
    if (!format.empty() && std::string_view("AEIOU").find(format.front()) != std::string_view::npos)
        return "An";
    return "A";
}

// The form for the middle of a sentence: "an AVIF", "a WebP".
std::string withArticle(std::string_view format) {
    return (article(format) == "An" ? "an " : "a ") + std::string(format);
}

// Gives the sentence that refuses the file, or nothing when it may be added. The kind of file is
// checked before its size, so a folder or link is never refused for being too large.
std::optional<std::string> unacceptableFile(std::optional<bool> isRegularFile,
                                            std::optional<bool> isDirectory,
                                            std::optional<bool> isSymbolicLink,
                                            std::optional<bool> isAliasFile,
                                            std::optional<std::int64_t> bytes,
                                            std::optional<std::string_view> name) {
    // An unknown link or alias attribute counts as no link.
    const bool link = isSymbolicLink.value_or(false) || isAliasFile.value_or(false);
    // An unknown file type is refused like one that is not regular. A link is kept from the folder
    // sentence even when it is also reported as a directory, because advice to add the files
    // inside would not fit it.
    if (!isRegularFile.value_or(false) || link)
        return notARegularFile(isDirectory.value_or(false) && !link);
    // Videos are told by their extension and have their own limit; returning here keeps them from
    // the general limit below. A file without a known name is measured against the general one.
    if (name && VideoShare::extensions().contains(PathNames::lowercasedExtension(*name))) {
        if (bytes && *bytes > VideoShare::sourceLimitBytes)
            return videoOverSizeLimit;
        return std::nullopt;
    }
    // An unknown size passes, and so does a file of exactly the limit.
    if (bytes && *bytes > sourceLimitBytes)
        return overSizeLimit;
    return std::nullopt;
}

// The fixed sentences come first, so the numbers are read only when none of them fits. A message
// recognised either way is returned word for word.
std::optional<std::string> feedbackSentence(std::string_view message) {
    if (isFixedSentence(message) ||
        numberedSentences(numbersIn(message)).contains(std::string(message)))
        return std::string(message);
    // A profile name comes from the image and can be any text, so a message that gets this far is
    // known by the words around the name, and the name is replaced by an ellipsis.
    const std::string_view prefix = "Veltrin couldn't convert this image's color profile (";
    const std::string_view suffix = ") to sRGB. Export an sRGB copy, then add it.";
    // The strict comparison asks for at least one character of name and keeps prefix and suffix
    // from overlapping in a short message.
    if (message.size() > prefix.size() + suffix.size() && message.starts_with(prefix) &&
        message.ends_with(suffix))
        return std::string(prefix) + "…" + std::string(suffix);
    return std::nullopt;
}

const std::vector<CatalogueEntry>& catalogue() {
    // Built once on first use, so references to the entries stay valid while the program runs.
    static const std::vector<CatalogueEntry> entries = buildCatalogue();
    return entries;
}

std::string_view rawValue(PDFFeature feature) {
    return raw_values::rawOf(featureNames, feature);
}

std::optional<PDFFeature> pdfFeatureFromRawValue(std::string_view raw) {
    return raw_values::valueOf(featureNames, raw);
}

// Expects the name with its slash, as in "/Outlines", which gives bookmarks.
std::optional<PDFFeature> pdfFeatureFromPDFName(std::string_view pdfName) {
    return raw_values::valueOf(pdfNames, pdfName);
}

// Comments are the fallback: a missing subtype, or one without a row such as "Highlight", counts
// as a comment, while "Link" counts as a page link.
PDFFeature pdfFeatureFromAnnotation(std::optional<std::string_view> subtype) {
    if (!subtype)
        return PDFFeature::comments;
    return raw_values::valueOf(annotationSubtypes, *subtype).value_or(PDFFeature::comments);
}

// Action types that only move the reader count as page links. A type outside this set, such as
// "/JavaScript", counts as an automatic action, so an unfamiliar one gets the stricter feature,
// which is not kept in place.
PDFFeature pdfFeatureFromAction(std::string_view actionType) {
    static const std::set<std::string, std::less<>> navigation{"/GoTo", "/GoToR", "/GoToE",
                                                               "/Named", "/Thread"};
    return navigation.contains(actionType) ? PDFFeature::pageLinks : PDFFeature::automaticActions;
}

const char* sentence(PDFFeature feature) {
    return factsOf(feature).sentence;
}

bool keptInPlace(PDFFeature feature) {
    return factsOf(feature).keptInPlace;
}

// Each key here also has a row in `pdfNames`, so a key that is found can be turned into its
// feature and sentence. Keep that true when adding one. "/XFA" is the only one whose feature is
// marked as kept in place.
const std::set<std::string>& pdfDocumentKeys() {
    static const std::set<std::string> keys{
        "/Encrypt",         "/ByteRange",  "/Sig",        "/Perms",
        "/EmbeddedFiles",   "/AA",         "/JavaScript", "/OutputIntents",
        "/GTS_PDFXVersion", "/Collection", "/AF",         "/XFA"};
    return keys;
}

// Written with the slash, so these go through `pdfFeatureFromPDFName`; `annotationSubtypes` holds
// the same four without it. They lead to attachments and media, neither of which is kept in place.
const std::set<std::string>& pdfAnnotationSubtypes() {
    static const std::set<std::string> subtypes{"/FileAttachment", "/RichMedia", "/Movie",
                                                "/Sound"};
    return subtypes;
}

// These lead to form, tags and bookmarks, which `featureFacts` marks as kept in place, so the two
// must agree. "/Widget" is the one name in `pdfNames` that none of these three sets lists.
const std::set<std::string>& pdfKeptInPlaceKeys() {
    static const std::set<std::string> keys{"/AcroForm", "/StructTreeRoot", "/MarkInfo",
                                            "/Outlines"};
    return keys;
}

// None of these keys has a row in `pdfNames`, so they belong to no feature and have no refusal
// sentence of their own.
const std::set<std::string>& pdfKitDropsKeys() {
    static const std::set<std::string> keys{
        "/Names",      "/Dests",      "/Lang",       "/ViewerPreferences", "/Threads", "/PageMode",
        "/PageLayout", "/Extensions", "/SpiderInfo", "/Version",           "/Thumb"};
    return keys;
}

}  // namespace veltrin::Refusals
