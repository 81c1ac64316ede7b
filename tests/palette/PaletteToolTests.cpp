/*
 * Runs the palette program as a child process on small PNG files and checks its exit status, its
 * two output streams and the files it leaves behind. The PaletteTool fixture supplies a temporary
 * folder and run, which starts the program, waits for it and collects the results. The helpers
 * above it make the sources, through libpng for ordinary images and byte by byte for files that
 * libpng's writer would not produce, and readPNG loads results for comparison. The last test calls
 * the profile name check directly, without a process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <functional>

#include "TestSupport.h"
#include "VeltrinPlatform/processes/ArgumentVector.h"
#include "palette/PaletteCommandLine.h"
#include "palette/SourceCheck.h"

extern char** environ;

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path paletteProgram = VELTRIN_TEST_ROOT "/Helpers/VeltrinPalette";
const fs::path photographs = "/usr/lib/python3/dist-packages/skimage/data";
// The program's closing line on stderr. Refusals with a reason of their own print that reason
// first, while a failed write prints this line alone.
const std::string failureLine = "PNG palette compression failed: \n";

// An image in the terms of libpng's simplified API. For a colour-mapped format bytes holds one
// index per pixel and colourMap the colours; for other formats bytes holds the samples themselves
// and colourMap has no meaning.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> colourMap;
    std::uint32_t colourMapEntries = 0;
};

// Reads a PNG as stored: colour-mapped files keep their indices and colour map.
Pixels readPNG(const fs::path& path, std::uint32_t format = 0) {
    // libpng requires a zeroed structure with its version set before the first call. Failures are
    // recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    Pixels pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    // Zero stands for the stored format. PNG_FORMAT_GRAY is itself zero in libpng, so a conversion
    // to gray cannot be asked for here.
    pixels.format = format ? format : image.format;
    // The size macros below work from image.format, so the wanted format must be in place before
    // the buffers are sized.
    image.format = pixels.format;
    pixels.colourMapEntries = image.colormap_entries;
    pixels.bytes.resize(PNG_IMAGE_SIZE(image));
    pixels.colourMap.resize(PNG_IMAGE_COLORMAP_SIZE(image));
    EXPECT_TRUE(
        png_image_finish_read(&image, nullptr, pixels.bytes.data(), 0, pixels.colourMap.data()))
        << image.message;
    return pixels;
}

void writePNG(const fs::path& path, const Pixels& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = pixels.width;
    image.height = pixels.height;
    image.format = pixels.format;
    image.colormap_entries = pixels.colourMapEntries;
    // The first 0 turns off conversion to 8 bits, so linear formats are stored with 16 bits a
    // sample. A failed ASSERT leaves this function but not the test that called it.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.bytes.data(), 0,
                                        pixels.colourMap.data()))
        << image.message;
}

Pixels rgbaImage(
    std::uint32_t width, std::uint32_t height,
    const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& colourAt) {
    Pixels pixels{width, height, PNG_FORMAT_RGBA, {}, {}, 0};
    // Pixels are appended row by row from the top, so colourAt is called in scan order and bytes
    // needs no index arithmetic.
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto c = colourAt(x, y);
            pixels.bytes.insert(pixels.bytes.end(), c.begin(), c.end());
        }
    }
    return pixels;
}

// A smooth, noisy image with many colours: what a photograph looks like to the quantizer.
Pixels noisyGradient(std::uint32_t side) {
    return rgbaImage(side, side, [](std::uint32_t x, std::uint32_t y) {
        // The noise is 0 to 22 and depends on the position alone, so the image is the same on each
        // run. Pixel (1, 0) has 7919 % 23 = 7 and becomes (10, 0, 135).
        const std::uint32_t noise = (x * 7919 + y * 104729) % 23;
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 3 + noise), std::uint8_t(y * 3),
                                           std::uint8_t(128 + noise), 255};
    });
}

// A gray PNG, or an RGB one, carrying an ICC profile with the given description.
void writePNGWithProfile(const fs::path& path, bool gray, const char* description) {
    // The PNG format wants a gray profile in a gray image and an RGB profile in a colour one, so
    // the flag selects both the profile and the colour type.
    cmsHPROFILE profile;
    if (gray) {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
    } else {
        profile = cmsCreate_sRGBProfile();
    }
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    // This replaces the description and nothing else. An RGB file described as Display P3 still
    // carries sRGB's primaries and curves, so such files differ by name alone.
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number size = 0;
    // Without a buffer lcms reports just the size needed; the second call then fills a vector of
    // that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<png_byte> icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);

    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = gray ? 1 : 3;
    std::vector<png_byte> row(4 * channels, 100);
    // libpng reports an error by jumping back here with a nonzero value. The writing is then
    // skipped, and control goes on to release the structures and close the file.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, 4, 4, 8, gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_iCCP(png, info, "profile", 0, icc.data(), png_uint_32(icc.size()));
        png_write_info(png, info);
        for (int y = 0; y < 4; ++y) {
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// Builds a chunk as PNG lays it out: length, type, data and CRC. The length counts the data alone,
// while the CRC covers type and data but not the length. An empty IDAT is therefore 12 bytes long.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    const auto appendWord = [&](std::uint32_t value) {
        // Most significant byte first, as PNG stores its numbers: 754,717 becomes 00 0B 84 1D.
        for (int shift = 24; shift >= 0; shift -= 8) {
            chunk += char(value >> shift);
        }
    };
    appendWord(std::uint32_t(data.size()));
    const std::string body = type + data;
    chunk += body;
    appendWord(
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return chunk;
}

// A PNG whose pixel data is missing: enough for the tool's checks of the dimensions.
void writeEmptyPNG(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::string header;
    for (std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header += char(value >> shift);
        }
    }
    // Bit depth 8 and colour type 2, which is RGB, then zeros for compression, filter and
    // interlace. The explicit length is needed because the string would otherwise end at the first
    // zero byte.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    testing::writeFile(path, "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", "") +
                                 pngChunk("IEND", ""));
}

// GoogleTest constructs the fixture anew for each test, so every test starts with its own folder.
// Within one test the runs share that folder, including the files that capture the output.
class PaletteTool : public ::testing::Test {
  protected:
    struct Run {
        int exitStatus = -1;
        std::string out;
        std::string err;
    };

    // Starts program with the given arguments and blocks until it ends. Output goes to files
    // rather than pipes, so a child that prints a lot cannot stall on a full pipe.
    Run run(const std::vector<std::string>& arguments, const fs::path& program = paletteProgram) {
        const ArgumentVector argv(program, arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_TRUNC matters because a test may call run several times: without it, a short output
        // would leave the tail of an earlier, longer one.
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = 0;
        Run result;
        EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.get(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The captured files are complete once the child has ended, so the wait has to come before
        // they are read.
        waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which cannot be mistaken for a status it returned
        // itself.
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = testing::readFile(folder / "out.txt");
        result.err = testing::readFile(folder / "err.txt");
        return result;
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    testing::TemporaryFolder folder;
};

TEST_F(PaletteTool, RefusesMalformedCommandLinesWithUsage) {
    const std::string usage = palette::paletteUsage;
    EXPECT_EQ(usage,
              "Usage: VeltrinPalette source.png output.png 2..256\n"
              "       VeltrinPalette source.png output.png posterize 2..64\n");
    // Status 2 means that the command line was refused, status 1 that it was accepted and the work
    // failed. Numbers may have a leading space or plus sign, but trailing letters, hexadecimal and
    // values too large for the range are refused.
    static const struct {
        std::vector<std::string> arguments;
        int exitStatus;
    } cases[] = {
        {{}, 2},
        {{"in.png", "out.png"}, 2},
        {{"in.png", "out.png", "1"}, 2},
        {{"in.png", "out.png", "257"}, 2},
        {{"in.png", "out.png", "12x"}, 2},
        {{"in.png", "out.png", "0x10"}, 2},
        {{"in.png", "out.png", ""}, 2},
        {{"in.png", "out.png", "-2"}, 2},
        {{"in.png", "out.png", "99999999999999999999"}, 2},
        {{"in.png", "out.png", "posterize", "65"}, 2},
        {{"in.png", "out.png", "posterize", "1"}, 2},
        {{"in.png", "out.png", "Posterize", "5"}, 2},
        {{"in.png", "out.png", "posterise", "5"}, 2},
        {{"in.png", "out.png", "posterize", "5", "x"}, 2},
        // Accepted: these reach the missing source instead.
        {{"in.png", "out.png", "2"}, 1},
        {{"in.png", "out.png", "256"}, 1},
        {{"in.png", "out.png", " 64"}, 1},
        {{"in.png", "out.png", "+64"}, 1},
        {{"in.png", "out.png", "posterize", "2"}, 1},
        {{"in.png", "out.png", "posterize", "64"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Run result = run(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        // A missing source gives the source requirement as the whole of stderr, with no failure
        // line after it.
        EXPECT_EQ(result.err, c.exitStatus == 2 ? usage : palette::sourceRequirement);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(PaletteTool, QuantizesARealPhotographDeterministically) {
    if (!fs::exists(photographs / "astronaut.png")) {
        GTEST_SKIP() << "python3-skimage's photographs are not installed";
    }
    const Pixels photo = readPNG(photographs / "astronaut.png", PNG_FORMAT_RGBA);
    const std::uint32_t side = 96;
    Pixels crop = rgbaImage(side, side, [&](std::uint32_t x, std::uint32_t y) {
        // The crop starts at column 170 and row 60, so the photograph must be at least 266 pixels
        // wide and 156 high.
        const std::uint8_t* p = &photo.bytes[4 * ((y + 60) * photo.width + x + 170)];
        return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    });
    writePNG(path("photo.png"), crop);

    const Run first = run({path("photo.png"), path("first.png"), "64"});
    const Run second = run({path("photo.png"), path("second.png"), "64"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, "colours 64 approximate\n");
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(testing::readFile(path("first.png")), testing::readFile(path("second.png")));

    // Read as stored, the file shows its indices and map. The second read below expands it to RGBA
    // for comparison with the crop.
    const Pixels indexed = readPNG(path("first.png"));
    EXPECT_EQ(indexed.format, std::uint32_t(PNG_FORMAT_RGB_COLORMAP));
    EXPECT_EQ(indexed.colourMapEntries, 64u);
    const Pixels result = readPNG(path("first.png"), PNG_FORMAT_RGBA);
    double error = 0;
    for (std::size_t i = 0; i < crop.bytes.size(); ++i) {
        error += std::abs(int(crop.bytes[i]) - int(result.bytes[i]));
    }
    // Alpha is 255 on both sides and adds nothing to the sum, hence the division by three channels
    // rather than four.
    EXPECT_LT(error / (side * side * 3), 4.0) << "mean error per channel";
}

TEST_F(PaletteTool, MapsFewColoursExactlyInFirstSeenOrder) {
    // 64 colours in a fixed scan order; then the same with one colour more.
    const auto colour = [](std::uint32_t i) {
        // Green is i itself, which keeps the colours distinct even where another channel wraps.
        // Colour 64 is (255, 64, 192) and shares its red with colour 0, which is (255, 0, 0).
        return std::array<std::uint8_t, 4>{std::uint8_t(255 - 4 * i), std::uint8_t(i),
                                           std::uint8_t(7 * i), 255};
    };
    writePNG(path("64.png"),
             rgbaImage(8, 16, [&](auto x, auto y) { return colour((y * 8 + x) % 64); }));
    writePNG(path("65.png"), rgbaImage(8, 16, [&](auto x, auto y) {
                 // The last pixel, at position 127, would repeat colour 63. Giving it colour 64
                 // adds a 65th colour without losing one, since colour 63 also stands at position
                 // 63.
                 return colour(y == 15 && x == 7 ? 64 : (y * 8 + x) % 64);
             }));

    const Run exact = run({path("64.png"), path("64-out.png"), "64"});
    ASSERT_EQ(exact.exitStatus, 0) << exact.err;
    EXPECT_EQ(exact.out, "colours 64 exact\n");
    const Pixels indexed = readPNG(path("64-out.png"));
    for (std::uint32_t i = 0; i < 64; ++i) {
        // The first 64 pixels introduce the colours one after another, so in first-seen order
        // pixel i has index i.
        EXPECT_EQ(indexed.bytes[i], i);
        EXPECT_EQ(indexed.colourMap[3 * i], colour(i)[0]);
    }
    EXPECT_EQ(readPNG(path("64-out.png"), PNG_FORMAT_RGBA).bytes,
              readPNG(path("64.png"), PNG_FORMAT_RGBA).bytes);

    const Run approximate = run({path("65.png"), path("65-out.png"), "64"});
    ASSERT_EQ(approximate.exitStatus, 0) << approximate.err;
    // The suffix is 13 characters long with its space and newline, so this checks how the line
    // ends and leaves the number of colours open.
    EXPECT_EQ(approximate.out.rfind(" approximate\n"), approximate.out.size() - 13);
}

TEST_F(PaletteTool, RefusesTransparencyWithoutWritingOutput) {
    writePNG(path("alpha.png"), rgbaImage(5, 5, [](auto x, auto y) {
                 // One pixel of the last row has alpha 254, just short of opaque, so neither a
                 // look at the first pixels nor a tolerance of one would refuse the image.
                 return std::array<std::uint8_t, 4>{10, 20, 30,
                                                    std::uint8_t(x == 3 && y == 4 ? 254 : 255)};
             }));
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"256"}, std::vector<std::string>{"posterize", "4"}}) {
        std::vector<std::string> arguments{path("alpha.png"), path("out.png")};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        const Run result = run(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "Opaque inputs only; use lossless for transparency.\n" + failureLine);
        EXPECT_FALSE(fs::exists(path("out.png")));
    }
}

TEST_F(PaletteTool, LeavesAnExistingOutputEntryUntouched) {
    writePNG(path("in.png"), noisyGradient(8));
    testing::writeFile(path("empty.png"), "");
    // fs::exists follows links and reports a dangling one as absent. A check built on it would let
    // the write through and create missing.png, which the last expectation rules out.
    fs::create_symlink(path("missing.png"), path("dangling.png"));
    for (const char* existing : {"empty.png", "dangling.png"}) {
        SCOPED_TRACE(existing);
        const Run result = run({path("in.png"), path(existing), "16"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "Output must be a new file.\n" + failureLine);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(fs::file_size(path("empty.png")), 0u);
    EXPECT_TRUE(fs::is_symlink(path("dangling.png")));
    EXPECT_FALSE(fs::exists(path("missing.png")));
}

TEST_F(PaletteTool, RemovesItsOutputWhenTheWriteFails) {
    // The noise keeps the posterized image from compressing into the 512 bytes allowed below; a
    // flat image would fit and the write would succeed.
    writePNG(path("in.png"), noisyGradient(64));
    // One 512-byte block of file size: the write runs into the limit part way.
    testing::writeScript(folder / "limited.sh",
                         "ulimit -f 1\nexec '" + paletteProgram.string() + "' \"$@\"");
    const Run result =
        run({path("in.png"), path("out.png"), "posterize", "2"}, folder / "limited.sh");
    // Writing past the limit raises SIGXFSZ, which ends a process by default and would show here
    // as -1. Status 1 means the program outlived the failed write and could remove its partial
    // file.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, failureLine);
    EXPECT_FALSE(fs::exists(path("out.png")));
}

TEST_F(PaletteTool, PosterizesGrayAsGrayAndColourAsRGB) {
    Pixels gray{4, 1, PNG_FORMAT_GRAY, {0, 1, 254, 255}, {}, 0};
    writePNG(path("gray.png"), gray);
    // A colour-mapped source counts as colour.
    Pixels mapped{2, 1, PNG_FORMAT_RGB_COLORMAP, {0, 1}, {31, 32, 224, 10, 20, 30}, 2};
    writePNG(path("mapped.png"), mapped);

    ASSERT_EQ(run({path("gray.png"), path("gray-out.png"), "posterize", "2"}).exitStatus, 0);
    const Pixels grayOut = readPNG(path("gray-out.png"));
    EXPECT_EQ(grayOut.format, std::uint32_t(PNG_FORMAT_GRAY));
    // With step 2 the value 1 lies halfway and goes up to 2, while 255 would reach 256 and is held
    // at 255.
    EXPECT_EQ(grayOut.bytes, (std::vector<std::uint8_t>{0, 2, 254, 255}));

    const Run result = run({path("mapped.png"), path("mapped-out.png"), "posterize", "64"});
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    const Pixels rgbOut = readPNG(path("mapped-out.png"));
    EXPECT_EQ(rgbOut.format, std::uint32_t(PNG_FORMAT_RGB));
    // The indices are replaced by their colours and each channel is rounded to step 64: (31, 32,
    // 224) becomes (0, 64, 255), and (10, 20, 30) becomes black.
    EXPECT_EQ(rgbOut.bytes, (std::vector<std::uint8_t>{0, 64, 255, 0, 0, 0}));
}

TEST_F(PaletteTool, WritesGrayAndSinglePixelSourcesAsColourMaps) {
    writePNG(path("gray.png"), Pixels{3, 1, PNG_FORMAT_GRAY, {0, 128, 255}, {}, 0});
    writePNG(path("one.png"), Pixels{1, 1, PNG_FORMAT_RGB, {9, 8, 7}, {}, 0});
    const Run gray = run({path("gray.png"), path("gray-out.png"), "2"});
    EXPECT_EQ(gray.exitStatus, 0) << gray.err;
    // Three grays do not fit in two entries, so this source takes the approximate path. The map is
    // RGB even though the source is gray.
    EXPECT_EQ(readPNG(path("gray-out.png")).format, std::uint32_t(PNG_FORMAT_RGB_COLORMAP));
    const Run one = run({path("one.png"), path("one-out.png"), "2"});
    // The count is the number of colours found, not the 2 allowed.
    EXPECT_EQ(one.out, "colours 1 exact\n");
    EXPECT_EQ(run({path("one.png"), path("one-post.png"), "posterize", "64"}).exitStatus, 0);
    EXPECT_EQ(readPNG(path("one-post.png")).bytes, (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST_F(PaletteTool, ChecksTheSourceBeforeReadingIt) {
    // Four pixels of three 16-bit samples make 24 bytes. Both bytes of a sample are 0x40, so the
    // machine's byte order makes no difference.
    Pixels deep{2, 2, PNG_FORMAT_LINEAR_RGB, std::vector<std::uint8_t>(2 * 2 * 3 * 2, 0x40), {}, 0};
    writePNG(path("16-bit.png"), deep);
    writePNGWithProfile(path("p3.png"), false, "Display P3");
    writePNGWithProfile(path("linear.png"), false, "sRGB linear");
    writePNGWithProfile(path("srgb.png"), false, "sRGB IEC61966-2.1");
    writePNGWithProfile(path("gray.png"), true, "Gray Gamma 2.2");
    testing::writeFile(path("text.png"), "not a PNG");
    writeEmptyPNG(path("huge.png"), 754'717, 53);  // 40,000,001 pixels
    // An animation of two frames: its control chunk follows the header.
    writePNG(path("still.png"), noisyGradient(4));
    std::string animation = testing::readFile(path("still.png"));
    // Offset 33 is the end of the 8-byte signature and the 25-byte IHDR chunk. The data is two
    // big-endian numbers, 2 frames and 0 for endless repetition, and needs its explicit length
    // because of the zero bytes.
    animation.insert(33, pngChunk("acTL", std::string("\0\0\0\x02\0\0\0\0", 8)));
    testing::writeFile(path("animation.png"), animation);

    // still.png is accepted, so animation.png is refused for the inserted chunk and nothing else.
    // huge.png ends with the failure line instead of the source requirement, so its size is
    // refused apart from the format checks.
    static const struct {
        const char* source;
        int exitStatus;
        const char* err;
    } cases[] = {
        {"16-bit.png", 1, palette::sourceRequirement},
        {"p3.png", 1, palette::sourceRequirement},
        {"linear.png", 1, palette::sourceRequirement},
        {"text.png", 1, palette::sourceRequirement},
        {"animation.png", 1, palette::sourceRequirement},
        {"still.png", 0, ""},
        {"srgb.png", 0, ""},
        {"gray.png", 0, ""},
        {"huge.png", 1, "PNG palette compression failed: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case writes to a name of its own, because the program refuses an output that
        // already exists.
        const Run result = run({path(c.source), path(std::string("out-") + c.source), "8"});
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(PaletteSourceCheck, JudgesProfileNames) {
    // No profile at all is accepted. A name must mention sRGB or gray, in capitals or not, and the
    // word linear rules it out even beside sRGB.
    static const struct {
        std::optional<std::string_view> name;
        bool accepted;
    } cases[] = {
        {std::nullopt, true},           {"sRGB IEC61966-2.1", true},
        {"Generic Gray Profile", true}, {"GRAY gamma 2.2", true},
        {"Display P3", false},          {"Linear sRGB", false},
        {"sRGB (LINEAR)", false},       {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.value_or("none")));
        EXPECT_EQ(palette::SourceCheck::acceptsProfileName(c.name), c.accepted);
    }
}

}  // namespace
}  // namespace veltrin
