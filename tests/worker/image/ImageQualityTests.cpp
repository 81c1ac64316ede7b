/*
 * Pins down how a compressed image is judged against its original. A raster of the original is
 * made first, a candidate is compared with it, and the answer is either no value, meaning
 * accepted, or a refusal sentence. Flat images put exact numbers on the colour and alpha limits,
 * while a small varied one shows what a single changed pixel does. The later tests read real files
 * from a temporary folder, checking their type and size and then putting repeated questions to one
 * reference object while the file under it changes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ColourProfiles.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/colour/ColourConversion.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinWorker/image/ImageQuality.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const std::string transparencyChanged = "Transparency changed beyond the allowed quality limit.";
const std::string differedTooMuch = "The compressed image differed too much from the original.";
const std::string validationFailed = "Output image validation failed.";

// A flat 1200 × 10 image: wider than the comparison raster, so it is reduced before comparing.
DecodedImage flat(std::uint8_t value, std::uint8_t alpha) {
    auto pixels = PixelBuffer::make(1200, 10, 4, 1);
    for (std::size_t i = 0; i < pixels.bytes.size(); i += 4) {
        pixels.bytes[i] = pixels.bytes[i + 1] = pixels.bytes[i + 2] = value;
        pixels.bytes[i + 3] = alpha;
    }
    return DecodedImage::inSRGB(std::move(pixels), alpha != 255);
}

// A small opaque image of varied colours, drawn at its own size.
PixelBuffer varied(int width, int height) {
    auto image = PixelBuffer::make(width, height, 4, 1);
    // Alpha sits at indexes 3, 7, 11 and so on and stays 255. The other bytes run from 60 to 156,
    // as i % 97 is at most 96, so nothing overflows.
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        image.bytes[i] = i % 4 == 3 ? 255 : std::uint8_t(60 + i % 97);
    return image;
}

// Lowers the alpha of the first pixel alone. The buffer comes in by value, so the caller's
// original keeps its bytes; `by` must not exceed that alpha, or the cast wraps round.
DecodedImage alphaLoweredAtOnePixel(PixelBuffer image, int by) {
    image.bytes[3] = std::uint8_t(image.bytes[3] - by);
    return DecodedImage::inSRGB(std::move(image), true);
}

TEST(ImageQuality, ComparesTransparencyThenMeanColourOnTheReducedRaster) {
    const auto original = raster(flat(100, 255));
    // The width shrinks from 1200 to 1000, and the height follows: 10 × 1000 / 1200 = 8.33, which
    // becomes 8 rows of four-byte pixels.
    EXPECT_EQ(original.size(), 1000u * 8 * 4);
    // The rows sit on both sides of each limit: colour may move by 11 but not 12, alpha by 1 but
    // not 2, or by 12 but not 13 when isPNG is set. One value moves per row, so the sentence shows
    // which check refused.
    struct Case {
        const char* name;
        DecodedImage candidate;
        bool isPNG;
        std::optional<std::string> sentence;
    } cases[] = {
        {"same", flat(100, 255), false, std::nullopt},
        {"colour off by 11", flat(111, 255), false, std::nullopt},
        {"colour off by 12", flat(88, 255), false, differedTooMuch},
        {"alpha off by 1", flat(100, 254), false, std::nullopt},
        {"alpha off by 2", flat(100, 253), false, transparencyChanged},
        {"alpha off by 12 in a PNG", flat(100, 243), true, std::nullopt},
        {"alpha off by 13 in a PNG", flat(100, 242), true, transparencyChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageQuality(c.candidate, original, c.isPNG), c.sentence);
    }
}

TEST(ImageQuality, OnePixelOfChangedAlphaIsEnoughToReject) {
    const auto original = varied(8, 6);
    const auto reference = raster(DecodedImage::inSRGB(original, false));
    // Averaged over the 48 pixels, this drop of 2 would be about 0.04 and pass the limit of 1, so
    // the refusal shows that alpha isn't judged by its mean.
    const auto candidate = alphaLoweredAtOnePixel(original, 2);
    EXPECT_EQ(imageQuality(candidate, reference, false), transparencyChanged);
    EXPECT_EQ(imageQuality(candidate, reference, true), std::nullopt);
}

TEST(ImageQuality, DrawsBothImagesInSRGB) {
    auto tagged = flat(200, 255);
    tagged.properties.iccProfile = testing::rgbProfile("Wide", testing::Primaries::rec2020, 2.2);
    const auto converted = DecodedImage::inSRGB(
        ColourConversion::drawnInSRGB(tagged.pixels, tagged.properties.iccProfile), false);
    // If the conversion left the pixels alone, the equalities below would hold without proving
    // anything.
    ASSERT_NE(converted.pixels, tagged.pixels);

    EXPECT_EQ(raster(tagged), raster(converted));
    EXPECT_EQ(imageQuality(converted, raster(tagged), false), std::nullopt);
    // The same bytes without the profile must give another raster, which shows that the profile is
    // applied when drawing.
    EXPECT_NE(raster(DecodedImage::inSRGB(tagged.pixels, false)), raster(tagged));
}

TEST(ValidatedImage, InsistsOnTypeAndSize) {
    testing::TemporaryFolder folder;
    const auto original = flat(100, 255);
    PNGWriter::write(original.pixels, folder / "same.png");
    PNGWriter::write(PixelBuffer::make(1200, 11, 4, 1), folder / "taller.png");
    testing::writeFile(folder / "text.png", "not an image");

    const auto copy = validatedImage(folder / "same.png", "public.png", original);
    EXPECT_EQ(copy.pixels, original.pixels);
    // The original was built as opaque, yet its copy reports alpha: the PNG came from a
    // four-channel buffer whose alpha values are all 255.
    EXPECT_TRUE(copy.hasAlpha());
    struct Case {
        const char* name;
        fs::path file;
        std::string type;
        std::string sentence;
    } cases[] = {
        {"another type", folder / "same.png", "public.avif", validationFailed},
        {"another size", folder / "taller.png", "public.png", validationFailed},
        {"no image", folder / "text.png", "public.png", Refusals::unreadableImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            validatedImage(c.file, c.type, original);
            // Reached just when nothing was thrown; without it an accepted file would pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const VeltrinError& error) {
            EXPECT_EQ(error.sentence(), c.sentence);
        }
    }
}

// The reference's checks remember verdicts by the copy's bytes, never by its name: a file
// rewritten in place is checked afresh, the same bytes again get their verdict, and another type
// or limit is its own check. A copy that fails validation throws every time.
TEST(ReferenceRasterChecks, AVerdictFollowsTheCopysBytes) {
    testing::TemporaryFolder folder;
    const auto original = flat(100, 255);
    ReferenceRaster reference(original);
    const auto copy = folder / "copy.png";
    const auto writeCopy = [&](std::uint8_t value, std::uint8_t alpha) {
        PNGWriter::write(flat(value, alpha).pixels, copy);
    };
    // The order matters, as each row overwrites the same file. The value 105 returns after 80 was
    // refused, so a verdict tied to the path would be wrong. The last two rows write the same
    // pixels: alpha off by 5 is beyond the limit of 1 but within the PNG limit of 12.
    struct Case {
        const char* name;
        std::uint8_t value, alpha;
        bool isPNG;
        std::optional<std::string> sentence;
    } cases[] = {
        {"close", 105, 255, false, std::nullopt},
        {"rewritten far off", 80, 255, false, differedTooMuch},
        {"the close bytes again", 105, 255, false, std::nullopt},
        {"alpha off by 5", 100, 250, false, transparencyChanged},
        {"the same bytes as a PNG", 100, 250, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCopy(c.value, c.alpha);
        EXPECT_EQ(reference.check(copy, "public.png", c.isPNG), c.sentence);
    }
    // The file left by the last row was just accepted as a PNG, so a remembered verdict must not
    // hide the wrong type, on the first call or the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(testing::sentenceOf([&] { reference.check(copy, "public.avif", true); }),
                  validationFailed);
    }
}

}  // namespace
}  // namespace veltrin
