/*
 * Checks that a photograph's HDR gain map is read, judged and carried over when the photograph is
 * converted. The tests build HEIC and JPEG inputs from one real photograph and a computed
 * half-size map, then either call the gain map functions directly or run the worker program on
 * them. What comes out is read back from the scratch folder: the second JPEG inside the copy, its
 * pixels, and the agreement of both files' HDR renditions. The scratch folder is shared state: a
 * conversion empties it first, so a result has to be examined before the next conversion starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "HDRPhotographs.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/containers/AppleGainMapMetadata.h"
#include "VeltrinCore/containers/GainMapJPEG.h"
#include "VeltrinCore/containers/HDRGainMap.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinWorker/image/hdr/HDRGainMaps.h"
#include "VeltrinWorker/image/hdr/HDRRendition.h"
#include "VeltrinWorker/job/Compressor.h"
#include "WorkerRuns.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";
const fs::path astronaut = testing::astronautPhotograph;

// A cut of a real photograph whose white suit gives bright highlights, opaque RGB.
PixelBuffer photo() {
    const auto rgba = testing::astronautCut(128, 96, 150, 250);
    auto rgb = PixelBuffer::make(rgba.width, rgba.height, 3, 1);
    // `i` steps over four source bytes and `o` over three target bytes, so each alpha byte is
    // dropped and 49152 RGBA bytes become 36864 RGB bytes.
    for (std::size_t i = 0, o = 0; i < rgba.bytes.size(); i += 4, o += 3)
        std::copy_n(rgba.bytes.begin() + std::ptrdiff_t(i), 3,
                    rgb.bytes.begin() + std::ptrdiff_t(o));
    return rgb;
}

// A half-size gain map as a camera makes one: it lifts the bright parts of the RGB or RGBA
// `rgb` (each 2 × 2 block by its mean luma) smoothly, or nothing anywhere.
PixelBuffer gainMap(const PixelBuffer& rgb, bool lifts) {
    // The halving is integer division, so an odd last row or column would have no map pixel; 128 ×
    // 96 gives 64 × 48.
    auto map = PixelBuffer::make(rgb.width / 2, rgb.height / 2, 1, 1);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            double luma = 0;
            // The corner number holds both offsets: its half is the row and its remainder the
            // column, so corner 3 is the pixel one down and one to the right.
            for (int corner = 0; corner < 4; ++corner) {
                const auto* pixel =
                    rgb.row(2 * y + corner / 2) + (2 * x + corner % 2) * rgb.channels;
                // Dividing by 4 × 255 averages the four corners and scales the sum to 0–1 in one
                // step. Stepping by `channels` lets RGBA input work too, its alpha ignored.
                luma += (0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]) / (4 * 255);
            }
            // Luma up to 0.4 gives 0 and luma from about 0.73 gives 255, with a straight ramp
            // between: 0.5 becomes 0.3 of the range, stored as 76.
            map.row(y)[x] = lifts ? std::uint8_t(std::clamp((luma - 0.4) * 3, 0.0, 1.0) * 255) : 0;
        }
    return map;
}

// The same JPEG with an EXIF APP1 (holding an empty directory) where its JFIF APP0 was.
std::string withEXIFHead(const std::string& jfif) {
    // Needs a JPEG whose APP0 directly follows the start-of-image. The big-endian length at bytes
    // 4 and 5 counts itself but not the marker, so a segment of length 16 ends at 4 + 16 = 20. The
    // casts keep a byte above 0x7F from turning negative.
    const std::size_t app0End =
        4 + (std::size_t(std::uint8_t(jfif[4])) << 8 | std::uint8_t(jfif[5]));
    // The explicit 24 is needed because the literal holds zero bytes, at the first of which a
    // plain string construction would stop. The segment's own length field says 22 (0x16), as it
    // leaves out the two marker bytes.
    const std::string exif(
        "\xFF\xE1\x00\x16"
        "Exif\0\0"
        "MM\x00\x2A\x00\x00\x00\x08"
        "\x00\x00"
        "\x00\x00\x00\x00",
        24);
    return "\xFF\xD8" + exif + jfif.substr(app0End);
}

// One APPn segment of `marker` around `body`.
std::string segment(char marker, const std::string& body) {
    // The length field counts its own two bytes, high byte first: a 300-byte body gives 302,
    // written as 0x01 0x2E. Two bytes hold at most 65535, so a body may have up to 65533 bytes.
    const auto length = body.size() + 2;
    return std::string{'\xFF', marker, char(length >> 8), char(length & 0xFF)} + body;
}

// `jpeg` with `segments` right after its JFIF APP0.
std::string withSegmentsAfterJFIF(const std::string& jpeg, const std::string& segments) {
    const std::size_t app0End =
        4 + (std::size_t(std::uint8_t(jpeg[4])) << 8 | std::uint8_t(jpeg[5]));
    // APP0 stays in front, so the result still starts with a JFIF head.
    return jpeg.substr(0, app0End) + segments + jpeg.substr(app0End);
}

// EXIF that says only the EXIF `orientation`.
std::string orientationEXIF(int orientation) {
    // One big-endian directory entry: tag 0x0112, type SHORT, count 1. The orientation is the low
    // byte of that SHORT; the six zeros after it fill the rest of the four-byte value field and
    // say that no further directory follows. The length 25 keeps the zero bytes inside the
    // literal.
    return segment('\xE1', std::string("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01"
                                       "\x01\x12\0\x03\0\0\0\x01\0",
                                       25) +
                               char(orientation) + std::string(6, '\0'));
}

// The first test computes the headroom it expects from the same two values, so they have to change
// together.
const auto makerNote = testing::appleMakerNoteEXIF(0.5, 0.005);

// The defaults describe a photograph whose highlights can be carried; a test names just the field
// it departs from. Designated initialisers have to follow the order of the fields.
struct Photo {
    bool lifts = true;
    bool headroom = true;
    int orientation = 1;
    std::string_view type = testing::appleHDRGainMapType;
};

// Gives each test its own folders for inputs, worker scratch and outside files, so nothing is left
// over from another test.
class HDRGainMaps : public ::testing::Test {
  protected:
    // Skipping here keeps the test body from running, so no test tries to cut a photograph that is
    // not there.
    void SetUp() override {
        if (!fs::exists(astronaut))
            GTEST_SKIP() << "python3-skimage's photographs are not installed";
    }

    fs::path heic(const std::string& name, const Photo& photograph) const {
        const auto pixels = photo();
        // Without headroom no EXIF is passed at all, while the gain map itself is still stored.
        const auto exif = photograph.headroom ? makerNote : std::vector<std::uint8_t>{};
        const auto bytes = testing::hdrHEIC(pixels, gainMap(pixels, photograph.lifts), exif,
                                            photograph.type, photograph.orientation);
        const auto path = originals / name;
        testing::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    // A plain JPEG of the photograph, without a gain map.
    fs::path plainJPEG(const std::string& name) const {
        const auto path = originals / name;
        JPEGEncoder::write(photo(), path, 90);
        return path;
    }

    // A job whose working copy is `original`.
    JobContext& job(const fs::path& original) {
        // Copying without an overwrite option throws when the target exists, so a test can call
        // this once unless it clears the scratch folder.
        fs::copy_file(original, scratch / "source-copy.heic");
        // The returned reference points into `job_`, so it is valid until the test ends or this
        // method is called again.
        job_.emplace(
            WorkerRequest::make((originals / "photo.heic").string(), scratch.path().string()),
            CompressorFlows::built(), helpers);
        return *job_;
    }

    // The whole time budget: a shorter one leaves the JPEG ladder too little on a busy machine.
    WorkerResult run(const fs::path& input, std::optional<ImageFormat> target) {
        return testing::runWorkerOnce(
            helpers / "VeltrinWorker",
            WorkerRequest::make(input.string(), scratch.path().string(), target), scratch.path(),
            outside.path(), "");
    }

    // The HEIC `photograph` through the real worker to `target`, in a fresh scratch folder: it
    // must end with `outcome` and `sentence`, a JPEG copy must decode, and the attachment's
    // scratch files must be gone. Returns the original.
    fs::path converted(const Photo& photograph, ImageFormat target, Outcome outcome,
                       const std::string& sentence) {
        // A result left by an earlier conversion could otherwise pass for this one's. The entries
        // are removed but the folder stays, since the fixture owns it.
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            fs::remove_all(entry.path());
        const auto input = heic("photo.heic", photograph);
        const auto result = run(input, target);
        // These are EXPECTs because ASSERT cannot be used in a function that returns a value;
        // after a failure the caller still gets the path and carries on.
        EXPECT_EQ(result.outcome, outcome) << result.message;
        EXPECT_EQ(result.message, sentence);
        EXPECT_FALSE(fs::exists(scratch / "gainmap-donor.jpg"));
        EXPECT_FALSE(fs::exists(scratch / "gainmap-joined.jpg"));
        // The decoded picture goes to the outside folder, so checking the copy adds nothing to the
        // scratch folder.
        if (target == ImageFormat::jpeg) {
            EXPECT_TRUE(testing::runQuietly({(helpers / "djpeg").string(), "-outfile",
                                             (outside / "back.ppm").string(),
                                             (scratch / "result.jpg").string()}));
        }
        return input;
    }

    // A HEIC at `orientation` asked as JPEG comes back ready with a gain map that lifts its
    // highlights as the source's does.
    void expectGainMapCarried(int orientation);

    // The copy's HDR rendition brightens the source's highlights as the source's does.
    static void expectSameHighlights(const fs::path& source, const fs::path& copy) {
        const auto original = HDRRendition::of(source);
        const auto copied = HDRRendition::of(copy);
        // A failed ASSERT leaves just this helper; the calling test continues after it.
        ASSERT_TRUE(original && copied);
        const auto agreement =
            HDRGainMap::agreement({original->sdr, original->hdr, copied->sdr, copied->hdr});
        ASSERT_TRUE(agreement);
        EXPECT_GE(*agreement, HDRGainMap::minimumAgreement);
    }

    static std::optional<GainMapJPEG::Bytes> secondaryImageOf(const fs::path& jpeg) {
        // The span below only views this string, so it has to stay alive until the second image
        // has been taken out.
        const auto bytes = testing::readFile(jpeg);
        return GainMapJPEG::secondaryImage(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    testing::TemporaryFolder originals;
    testing::TemporaryFolder scratch;
    testing::TemporaryFolder outside;

  private:
    std::optional<Compressor> job_;
};

TEST_F(HDRGainMaps, GainMapsAreReadWithTheirHeadroomAndTurnedUpright) {
    // The stored map is 64 × 48, half of the photograph; orientation 6 is a quarter turn, so the
    // upright one is 48 × 64. The orientation given to the reader repeats the one written into the
    // file.
    const auto upright = uprightGainMaps(heic("turned.heic", {.orientation = 6}), 6);
    ASSERT_TRUE(upright);
    ASSERT_EQ(upright->size(), 1u);
    const auto& map = upright->front();
    EXPECT_EQ(map.type, GainMap::appleHDRType);
    EXPECT_EQ(map.info.description, (GainMapDescription{48, 64, 48, GainMapPixelFormat::l008}));
    ASSERT_TRUE(map.info.headroom);
    EXPECT_NEAR(*map.info.headroom, AppleGainMapMetadata::headroomFromMakerNoteValues(0.5, 0.005),
                1e-6);

    // Missing EXIF does not make the map unreadable, it just leaves the headroom null. For a
    // foreign type the answer is an empty list and not a null optional, which would compare
    // unequal here.
    EXPECT_EQ(
        uprightGainMaps(heic("no-headroom.heic", {.headroom = false}), 1)->front().info.headroom,
        std::nullopt);
    // Only Apple's HDR gain map is read; another auxiliary image is no gain map of ours.
    EXPECT_EQ(uprightGainMaps(heic("other.heic", {.type = "urn:example:aux:other"}), 1),
              std::vector<GainMap>{});
}

// The source decides first: when its map lifts nothing there is nothing to lose, and when its
// headroom is unknown even an equally built copy is not enough.
TEST_F(HDRGainMaps, KeepingHDRNeedsTheSourcesLiftInTheCopy) {
    const auto lifting = heic("lifting.heic", {});
    const auto plain = plainJPEG("plain.jpg");
    struct Case {
        const char* name;
        fs::path source;
        fs::path copy;
        bool kept;
    } cases[] = {
        {"a map that lifts nothing is kept by any copy", heic("flat.heic", {.lifts = false}), plain,
         true},
        {"a copy without the map loses the lift", lifting, plain, false},
        {"the source keeps its own lift", lifting, lifting, true},
        {"a source without headroom is not proven kept", heic("bare.heic", {.headroom = false}),
         heic("bare-copy.heic", {.headroom = false}), false},
        {"an unreadable copy keeps nothing", lifting, originals / "missing.jpg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keepsHDR(c.source, c.copy), c.kept);
    }
}

TEST_F(HDRGainMaps, AttachingToACopyWithoutAJFIFHeadLeavesItAsItWas) {
    auto& lifting = job(heic("lifting.heic", {}));
    // The picture data stays as encoded; just the head differs, so the refusal comes from the
    // missing APP0.
    const auto exifHead = withEXIFHead(JPEGEncoder::encode(photo(), 90));
    const auto copy = scratch / "jpeg-unvalidated.jpg";
    testing::writeFile(copy, exifHead);

    const auto maps = uprightGainMaps(lifting.input(), 1);
    ASSERT_TRUE(maps);
    EXPECT_FALSE(attachGainMaps(lifting, *maps, copy));
    EXPECT_EQ(testing::readFile(copy), exifHead);
    // Listing the whole folder also proves that the failed attempt left no temporary file behind.
    EXPECT_EQ(testing::namesIn(scratch.path()),
              (std::set<std::string>{"source-copy.heic", "jpeg-unvalidated.jpg"}));
}

void HDRGainMaps::expectGainMapCarried(int orientation) {
    // Has to come first, as it empties the scratch folder and then produces the result.jpg read
    // below.
    const auto input = converted({.orientation = orientation}, ImageFormat::jpeg, Outcome::ready,
                                 ConversionPlan::published(ImageFormat::jpeg));
    const auto copy = scratch / "result.jpg";
    const auto secondary = secondaryImageOf(copy);
    ASSERT_TRUE(secondary);
    EXPECT_EQ(ImageSource::fromBytes(*secondary).typeIdentifier(), "public.jpeg");
    // The carried map lifts the copy's own highlights, turned as the copy is.
    const auto expected = gainMap(ImageSource::open(copy).decodeRGBA8(), true);
    const auto carried = ImageSource::fromBytes(*secondary).decodeRGBA8();
    // The sizes have to match before the loop, which indexes the carried pixels by the expected
    // map's length.
    ASSERT_EQ(carried.width, expected.width);
    ASSERT_EQ(carried.height, expected.height);
    double difference = 0;
    // The carried map is decoded to RGBA, so index 4 × i is the red value of pixel i, which in a
    // gray picture equals the luma.
    for (std::size_t i = 0; i < expected.bytes.size(); ++i)
        difference += std::abs(int(carried.bytes[4 * i]) - int(expected.bytes[i]));
    // A mean error below 6 of 255 levels leaves room for the lossy steps between the computed map
    // and the carried one.
    EXPECT_LT(difference / double(expected.bytes.size()), 6);
    expectSameHighlights(input, copy);
}

TEST_F(HDRGainMaps, ARecompressedJPEGCarriesItsGainMapOrKeepsItsOriginal) {
    const auto stored = photo();
    const auto map = JPEGEncoder::encode(gainMap(stored, true), 90);
    // The signature includes its closing zero byte, which the explicit length of 29 keeps.
    const std::string xmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
    const auto appleXMP = AppleGainMapMetadata::xmpPacket(65536, 3.2);
    const std::string adobeXMP =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\" "
        "hdrgm:GainMapMax=\"2.0\"/></rdf:RDF></x:xmpmeta>";
    struct Case {
        const char* name;
        std::string xmp;
        int orientation;
        Outcome outcome;
    } cases[] = {
        {"Apple's map", appleXMP, 1, Outcome::ready},
        {"Apple's map under a turned photograph", appleXMP, 6, Outcome::ready},
        {"Adobe's map, which is not read", adobeXMP, 1, Outcome::unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            fs::remove_all(entry.path());
        // An upright photograph gets no EXIF at all; a turned one gets the orientation in a
        // segment of its own while its pixels stay as they are.
        const auto primary = c.orientation == 1
                                 ? JPEGEncoder::encode(stored, 100)
                                 : withSegmentsAfterJFIF(JPEGEncoder::encode(stored, 100),
                                                         orientationEXIF(c.orientation));
        // The XMP goes into the gain map's JPEG and not into the primary, so it describes the
        // second image of the joined file.
        const auto tagged = withSegmentsAfterJFIF(map, segment('\xE1', xmpSignature + c.xmp));
        const auto joined = GainMapJPEG::attaching(
            {reinterpret_cast<const std::uint8_t*>(tagged.data()), tagged.size()},
            {reinterpret_cast<const std::uint8_t*>(primary.data()), primary.size()});
        ASSERT_TRUE(joined);
        const auto input = originals / "photo.jpg";
        testing::writeFile(input, std::string(joined->begin(), joined->end()));

        // A null target names no format, so the worker recompresses the JPEG as a JPEG.
        const auto result = run(input, std::nullopt);
        ASSERT_EQ(result.outcome, c.outcome) << result.message;
        // An unchanged outcome leaves no copy to examine, so this case ends with its message.
        if (c.outcome == Outcome::unchanged) {
            EXPECT_EQ(result.message, HDRGainMap::heicNotKept);
            continue;
        }
        const auto copy = scratch / "result.jpg";
        ASSERT_TRUE(secondaryImageOf(copy));
        expectSameHighlights(input, copy);
    }
}

TEST_F(HDRGainMaps, AHEICAsJPEGCarriesItsGainMap) {
    expectGainMapCarried(1);
}

TEST_F(HDRGainMaps, ATurnedHEICAsJPEGCarriesItsGainMapTurnedAsTheCopyIs) {
    expectGainMapCarried(6);
}

TEST_F(HDRGainMaps, WithoutHeadroomOrAsHEICTheHighlightsAreNotKept) {
    converted({.headroom = false}, ImageFormat::jpeg, Outcome::ready,
              HDRGainMap::publishedWithoutHDR(ImageFormat::jpeg));
    EXPECT_FALSE(secondaryImageOf(scratch / "result.jpg"));

    // This second conversion clears the first one's files, so the JPEG had to be checked before
    // it. No HEIC may be left when the original is kept.
    converted({}, ImageFormat::heic, Outcome::unchanged, std::string(HDRGainMap::heicNotKept));
    EXPECT_FALSE(fs::exists(scratch / "result.heic"));
}

TEST_F(HDRGainMaps, AWebPCopySaysTheHighlightsAreNotKept) {
    converted({}, ImageFormat::webp, Outcome::ready,
              HDRGainMap::publishedWithoutHDR(ImageFormat::webp));
}

}  // namespace
}  // namespace veltrin
