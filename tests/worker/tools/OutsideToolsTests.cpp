// The outside programs staged beside the worker, run with the worker's own command lines on
// small images made here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VeltrinPlatform/processes/ArgumentVector.h"

// Runs external image, PDF and video tools as child processes on small generated files and checks
// exit statuses, log text and decoded results. Quadrant images are built in memory, written as PNG
// or PPM, passed through a tool and read back, where the colours at four points reveal a lost,
// turned or mirrored picture. The fixture supplies a scratch folder and one log file that a new
// run overwrites, so log checks must come before the next run. Test HEICs and reference planes
// come from libheif directly where the command-line encoder is not enough.
extern char** environ;

namespace veltrin {
namespace {

namespace fs = std::filesystem;
const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// Rows run from top to bottom with no padding between them, which both the offset arithmetic in
// `at` and the image writers rely on. The tests use 3 channels (RGB) or 4 (RGBA).
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> bytes;

    // The cast comes first so that the whole offset is computed in std::size_t. In an RGBA image
    // 40 wide, (10, 7) lies at (7 * 40 + 10) * 4 = 1160. There is no bounds check, so the caller
    // must stay inside the image.
    const unsigned char* at(int x, int y) const {
        return bytes.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// Four flat quadrants, red, green, blue and white clockwise from the top left ("RGBW" to
// `cornerColours`), so that a rotation or mirror can be told apart after lossy coding.
Pixels quadrants(int width, int height, int channels) {
    // The table is in row order, not clockwise: top left, top right, bottom left, bottom right.
    // White is therefore third and blue fourth, though `cornerColours` reads them as "BW".
    static const unsigned char colours[4][3] = {
        {230, 20, 20}, {20, 230, 20}, {240, 240, 240}, {20, 20, 230}};
    Pixels image{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The lower half adds 2 to the index and the right half adds 1. Doubling the
            // coordinate avoids rounding the middle: at width 37, x = 18 gives 36 and is still
            // left, while x = 19 gives 38 and is right.
            const unsigned char* colour = colours[(y * 2 >= height) * 2 + (x * 2 >= width)];
            image.bytes.insert(image.bytes.end(), colour, colour + 3);
            // Alpha rises from left to right. At width 40 it goes from 0 in the first column to 39
            // * 255 / 40 = 248 in the last, so the image holds fully transparent pixels that still
            // have a colour.
            if (channels == 4)
                image.bytes.push_back(static_cast<unsigned char>(x * 255 / width));
        }
    return image;
}

// Which quadrant colour a pixel is nearest to: 'R', 'G', 'B' or 'W'.
char colourName(const unsigned char* rgb) {
    // White must be tested before red, because its red channel passes that test too. The limit of
    // 150 lies well inside the gap between the table's low values (20) and high ones (230 and
    // 240), which leaves room for coding loss.
    if (rgb[0] > 150 && rgb[1] > 150 && rgb[2] > 150)
        return 'W';
    if (rgb[0] > 150)
        return 'R';
    // Blue is what remains, so a black or very dark pixel is also reported as 'B'.
    return rgb[1] > 150 ? 'G' : 'B';
}

// The quadrant colours read clockwise from the top left.
std::string cornerColours(const Pixels& image) {
    // The quarter points fall near the middle of the quadrants, away from the edges where lossy
    // coding mixes colours. A 64x48 image is sampled at x = 16 and 48 and y = 12 and 36.
    int left = image.width / 4, right = image.width * 3 / 4;
    int top = image.height / 4, bottom = image.height * 3 / 4;
    return {colourName(image.at(left, top)), colourName(image.at(right, top)),
            colourName(image.at(right, bottom)), colourName(image.at(left, bottom))};
}

// Written with 8 bits per channel, or 16 when `deep` (each value v as v × 257).
void writePNG(const fs::path& path, const Pixels& image, bool deep = false) {
    // The structure has to start zeroed with its version set, or libpng refuses it.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    // The linear flag tells libpng that the components in memory are 16 bits wide, so it must
    // agree with the choice of buffer below.
    png.format = (image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB) |
                 (deep ? PNG_FORMAT_FLAG_LINEAR : 0);
    std::vector<png_uint_16> wide(image.bytes.begin(), image.bytes.end());
    // 257 is 65535 / 255, so the 8-bit range stretches exactly onto the 16-bit one: 255 becomes
    // 65535 and 20 becomes 5140, which is 0x1414.
    for (auto& value : wide)
        value = static_cast<png_uint_16>(value * 257);
    const void* pixels = deep ? static_cast<const void*>(wide.data()) : image.bytes.data();
    // The first 0 turns off conversion to 8 bits, which keeps deep images deep, and the second
    // means tightly packed rows. A failed ASSERT leaves this function but not the test that called
    // it.
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, pixels, 0, nullptr));
}

// Bits per luma sample of a HEIF file's primary image.
int lumaBits(const fs::path& path) {
    // The result stays -1 when the file cannot be read or has no primary image, so a comparison
    // with a real depth fails. The handle is released only where it was obtained, and the context
    // in either case.
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    int bits = -1;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        bits = heif_image_handle_get_luma_bits_per_pixel(handle);
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return bits;
}

// The PNG's pixels as 8-bit RGB or RGBA, as it is stored; `bitDepth` gets IHDR's depth.
Pixels readPNG(const fs::path& path, int* bitDepth = nullptr) {
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes. The depth sits at offset 24,
    // after the signature, the chunk's length and type, and the 4-byte width and height.
    std::string bytes = testing::readFile(path);
    EXPECT_GE(bytes.size(), 33u);
    if (bitDepth != nullptr && bytes.size() >= 25)
        *bitDepth = static_cast<unsigned char>(bytes[24]);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // The checks here are EXPECT because an ASSERT cannot be used in a function that returns a
    // value; reading goes on after a failure.
    EXPECT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
    bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Requesting an 8-bit format makes libpng convert whatever is stored, including palettes and
    // 16-bit samples. That is why the stored depth has to be taken from the header bytes instead.
    // The format must be set before PNG_IMAGE_SIZE, which depends on it.
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    Pixels image{static_cast<int>(png.width), static_cast<int>(png.height), alpha ? 4 : 3, {}};
    image.bytes.resize(PNG_IMAGE_SIZE(png));
    EXPECT_TRUE(png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr));
    return image;
}

// The pixel bytes are copied unchanged after the header, so the image must have 3 channels; P6 has
// no place for alpha.
void writePPM(const fs::path& path, const Pixels& image) {
    std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    testing::writeFile(path, header + std::string(image.bytes.begin(), image.bytes.end()));
}

// The sampling byte (horizontal << 4 | vertical) of each component in the JPEG's frame header.
std::vector<int> samplingFactors(const std::string& jpeg) {
    // The walk starts after the two-byte start marker and goes from segment to segment. The bound
    // guarantees that the component count at i + 9 can be read; if no matching frame header turns
    // up, the result is empty.
    for (std::size_t i = 2; i + 9 < jpeg.size();) {
        auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        std::size_t length = static_cast<unsigned char>(jpeg[i + 2]) * 256u +
                             static_cast<unsigned char>(jpeg[i + 3]);
        // These three markers are the baseline, extended and progressive Huffman frames, so the
        // function works on both cjpeg's and a progressive file's header.
        if (marker >= 0xC0 && marker <= 0xC2) {
            std::vector<int> factors;
            // Marker (2), length (2), precision (1), height (2) and width (2) put the count at i +
            // 9. Three bytes per component follow: identifier, sampling and table number. The
            // sampling bytes are thus at i + 11, i + 14 and i + 17.
            int components = static_cast<unsigned char>(jpeg[i + 9]);
            for (int c = 0; c < components; ++c)
                factors.push_back(static_cast<unsigned char>(jpeg[i + 11 + 3 * c]));
            return factors;
        }
        // The length counts its own two bytes but not the marker's. Length bytes 0x01 0x02 mean
        // 258, so the next marker is 260 bytes further on.
        i += 2 + length;
    }
    return {};
}

// A stand-in ICC profile: only its bytes matter to the tools, which carry it unread. Longer
// than one JPEG marker holds, so it must be split and joined again.
std::string profileBytes() {
    // One marker segment can carry fewer than 65,536 bytes, so 70,000 need at least two. The
    // pattern is fixed, so tests can call this again for the expected value. It repeats every 251
    // bytes (index 9 gives 279 % 251 = 28), which helps a lost or misplaced piece show in a
    // comparison.
    std::string profile(70'000, '\0');
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<char>(i * 31 % 251);
    return profile;
}

// A string shorter than the prefix compares unequal rather than throwing, so an empty log or a
// missing header simply gives false.
bool startsWith(const std::string& bytes, std::string_view prefix) {
    return bytes.compare(0, prefix.size(), prefix) == 0;
}

// Googletest builds a new fixture object for each test, so files and logs are not shared between
// tests. Within one test the tools hand files to one another by name through `folder`.
class OutsideTools : public ::testing::Test {
  protected:
    // Runs the tool of that name beside the worker with the arguments, its standard input from
    // /dev/null and both output streams into "tool.log"; returns its exit status, -1 when it
    // could not start or ended by a signal.
    int run(const std::string& name, const std::vector<std::string>& arguments) {
        return runProgram(helpers / name, arguments);
    }

    // Debian's HEIC encoder, which the worker does not ship.
    int heifEnc(const std::string& png, const std::string& heic) {
        return runProgram("/usr/bin/heif-enc", {"-q", "90", "-o", heic, png});
    }

    // The path is used as given, with no search through PATH, so an installed tool of the same
    // name cannot replace the one under test.
    int runProgram(const fs::path& path, const std::vector<std::string>& arguments) {
        const ArgumentVector argv(path, arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Descriptor 1 has to be opened before it is duplicated onto 2. Sharing one open file
        // gives both streams a common offset, so they append to each other instead of overwriting.
        // O_TRUNC drops the previous run's text.
        posix_spawn_file_actions_addopen(&actions, 1, log().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t child = 0;
        int failure = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.get(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns an error number, and on failure there is no child to wait for.
        if (failure != 0)
            return -1;
        int status = 0;
        // Waiting here collects the child and means that its output files are finished when the
        // caller looks at them.
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string at(const std::string& name) const { return (folder / name).string(); }
    fs::path log() const { return folder / "tool.log"; }
    std::string logText() const { return testing::readFile(log()); }
    std::string read(const std::string& name) const { return testing::readFile(folder / name); }

    testing::TemporaryFolder folder;
};

// EXPECT rather than ASSERT lets one run report several missing or non-executable tools. Nothing
// is started here.
TEST_F(OutsideTools, EveryToolIsBesideTheWorker) {
    for (const char* name :
         {"cjpeg", "djpeg", "jpegtran", "cjpegli", "cwebp", "dwebp", "avifenc", "avifenc-debian",
          "avifdec", "heif-dec", "oxipng", "qpdf", "x264", "butteraugli_main"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(access((helpers / name).c_str(), X_OK), 0);
    }
}

// The files form a chain: PPM and profile to mozjpeg.jpg, that to a lossless rewrite, and both
// JPEGs back to PPM and profile. An ASSERT guards the steps whose output a later step reads.
TEST_F(OutsideTools, JPEGToolsRunTheWorkersCommandLines) {
    writePPM(at("source.ppm"), quadrants(64, 48, 3));
    testing::writeFile(at("source.icc"), profileBytes());

    ASSERT_EQ(run("cjpeg", {"-quality", "80", "-sample", "1x1", "-tune-hvs-psnr", "-quant-table",
                            "0", "-noovershoot", "-icc", at("source.icc"), "-outfile",
                            at("mozjpeg.jpg"), at("source.ppm")}),
              0)
        << logText();
    // 0x11 is one horizontal and one vertical sample per component, which is the full-resolution
    // chroma requested by "-sample 1x1".
    EXPECT_EQ(samplingFactors(read("mozjpeg.jpg")), (std::vector<int>{0x11, 0x11, 0x11}));

    ASSERT_EQ(run("djpeg", {"-rgb", "-icc", at("decoded.icc"), "-outfile", at("decoded.ppm"),
                            at("mozjpeg.jpg")}),
              0)
        << logText();
    EXPECT_TRUE(startsWith(read("decoded.ppm"), "P6\n64 48\n255\n"));
    EXPECT_EQ(read("decoded.icc"), profileBytes());
    EXPECT_EQ(run("djpeg", {"-outfile", "/dev/null", at("mozjpeg.jpg")}), 0) << logText();

    ASSERT_EQ(run("jpegtran", {"-copy", "icc", "-optimize", "-progressive", "-outfile",
                               at("lossless.jpg"), at("mozjpeg.jpg")}),
              0)
        << logText();
    ASSERT_EQ(run("djpeg", {"-rgb", "-icc", at("lossless.icc"), "-outfile", at("lossless.ppm"),
                            at("lossless.jpg")}),
              0);
    // jpegtran rearranges and recodes the coefficients without requantizing them, so the two
    // decodes must agree byte for byte even though the JPEG files differ.
    EXPECT_EQ(read("lossless.ppm"), read("decoded.ppm"));
    EXPECT_EQ(read("lossless.icc"), profileBytes());
}

// Each orientation's lossless transform, on a JPEG whose ICC profile makes the transformed
// file larger than its source: the transform must still be applied, and the profile kept.
TEST_F(OutsideTools, JpegtranAppliesEveryOrientationTransform) {
    // Both sides are multiples of 8 and the sampling is 1x1, so there are no partial blocks at the
    // edges and "-perfect" can accept each of the transforms.
    writePPM(at("source.ppm"), quadrants(64, 48, 3));
    testing::writeFile(at("source.icc"), profileBytes());
    ASSERT_EQ(run("cjpeg", {"-quality", "80", "-sample", "1x1", "-icc", at("source.icc"),
                            "-outfile", at("source.jpg"), at("source.ppm")}),
              0);
    // `corners` is what the upright "RGBW" should read after the transform, and `turned` says that
    // width and height swap. For "-rotate 90" the old bottom left (W) moves to the top left,
    // followed clockwise by R, G and B: "WRGB".
    struct Case {
        std::vector<std::string> transform;
        bool turned;
        const char* corners;
    } cases[] = {
        {{"-flip", "horizontal"}, false, "GRWB"}, {{"-rotate", "180"}, false, "BWRG"},
        {{"-flip", "vertical"}, false, "WBGR"},   {{"-transpose"}, true, "RWBG"},
        {{"-rotate", "90"}, true, "WRGB"},        {{"-transverse"}, true, "BGRW"},
        {{"-rotate", "270"}, true, "GBWR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corners);
        auto arguments = c.transform;
        arguments.insert(arguments.end(), {"-copy", "icc", "-perfect", "-outfile",
                                           at("rotated.jpg"), at("source.jpg")});
        ASSERT_EQ(run("jpegtran", arguments), 0) << logText();
        ASSERT_EQ(run("djpeg", {"-icc", at("rotated.icc"), "-outfile", at("rotated.pnm"),
                                at("rotated.jpg")}),
                  0);
        EXPECT_EQ(read("rotated.icc"), profileBytes());
        // The expected size is built first and checked through the PNM header, so the pixels after
        // it are indexed with the right width. For a turned image the header is "P6\n48
        // 64\n255\n", 13 bytes.
        Pixels rotated{c.turned ? 48 : 64, c.turned ? 64 : 48, 3, {}};
        std::string pnm = read("rotated.pnm");
        std::string header = "P6\n" + std::to_string(rotated.width) + " " +
                             std::to_string(rotated.height) + "\n255\n";
        ASSERT_TRUE(startsWith(pnm, header));
        rotated.bytes.assign(pnm.begin() + static_cast<long>(header.size()), pnm.end());
        EXPECT_EQ(cornerColours(rotated), c.corners);
    }
}

// Neither 37 nor 23 is a multiple of 8, so the blocks at the right and bottom edges are partial
// and cannot be rotated without loss. "-perfect" turns that into a failure, and no output file may
// be left behind.
TEST_F(OutsideTools, JpegtranRefusesAnImperfectRotationWithoutOutput) {
    writePPM(at("odd.ppm"), quadrants(37, 23, 3));
    ASSERT_EQ(run("cjpeg", {"-quality", "80", "-outfile", at("odd.jpg"), at("odd.ppm")}), 0);
    EXPECT_NE(run("jpegtran", {"-rotate", "90", "-copy", "icc", "-perfect", "-outfile",
                               at("rotated.jpg"), at("odd.jpg")}),
              0);
    EXPECT_FALSE(fs::exists(at("rotated.jpg")));
}

TEST_F(OutsideTools, WebPAndAVIFToolsRunTheWorkersCommandLines) {
    writePNG(at("source.png"), quadrants(40, 30, 4));
    ASSERT_EQ(run("cwebp", {"-quiet", "-q", "80", "-m", "6", "-af", "-sharp_yuv", "-alpha_q", "100",
                            "-metadata", "icc", at("source.png"), "-o", at("lossy.webp")}),
              0)
        << logText();
    // "-exact" keeps the colour of fully transparent pixels. The first column has alpha 0, so
    // without it the encoder could change those colours and the byte comparison below would fail.
    ASSERT_EQ(run("cwebp", {"-lossless", "-exact", "-m", "6", "-alpha_q", "100", "-metadata", "icc",
                            at("source.png"), "-o", at("lossless.webp")}),
              0)
        << logText();
    // The lossy file is checked just for its container signature; the pixel comparison uses the
    // lossless one.
    EXPECT_TRUE(startsWith(read("lossy.webp"), "RIFF"));
    ASSERT_EQ(run("dwebp", {at("lossless.webp"), "-o", at("webp.png")}), 0) << logText();
    EXPECT_EQ(readPNG(at("webp.png")).bytes, quadrants(40, 30, 4).bytes);

    ASSERT_EQ(run("avifenc", {"--no-overwrite", "-q", "60", "-s", "4", "-j", "2", "-y", "420",
                              "--qalpha", "100", "--cicp", "1/13/6", "-a", "color:tune=iq",
                              at("source.png"), at("source.avif")}),
              0)
        << logText();
    ASSERT_EQ(run("avifdec", {"--depth", "8", at("source.avif"), at("avif.png")}), 0) << logText();
    int depth = 0;
    Pixels decoded = readPNG(at("avif.png"), &depth);
    EXPECT_EQ(depth, 8);
    // AVIF coding is lossy here, so the colours are classified rather than compared exactly. The
    // sampled pixels are partly transparent, but `colourName` looks at red, green and blue alone.
    EXPECT_EQ(cornerColours(decoded), "RGBW");
}

TEST_F(OutsideTools, AvifencBridgeMapsQualitiesAndRefusesWhatItCannot) {
    writePNG(at("source.png"), quadrants(16, 16, 4));
    std::vector<std::uintmax_t> sizes;
    for (const char* quality : {"100", "60", "10"}) {
        // With "--no-overwrite" the second quality would be refused if the first file were still
        // there. The last file, made at quality 10, stays for the refusal cases.
        fs::remove(at("out.avif"));
        ASSERT_EQ(run("avifenc", {"--no-overwrite", "-q", quality, "-s", "8", "--qalpha", "100",
                                  at("source.png"), at("out.avif")}),
                  0)
            << logText();
        sizes.push_back(fs::file_size(at("out.avif")));
    }
    // Strictly falling sizes show that the quality number reaches the encoder and keeps its
    // direction, without tying the test to particular sizes.
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    } refusals[] = {
        {"output exists", {"--no-overwrite", "-q", "60", at("source.png"), at("out.avif")}},
        {"quality out of range", {"-q", "101", at("source.png"), at("new.avif")}},
        {"unknown option", {"--lossless", at("source.png"), at("new.avif")}},
        {"one path", {"-q", "60", at("source.png")}},
    };
    // Taken before the refusals so that the comparison after the loop can show that the existing
    // output was left untouched.
    std::string kept = read("out.avif");
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        // The exact status 1 matters: a tool ended by a signal gives -1 from `run`, so a crash
        // does not pass for a refusal. The prefix check shows that the message came from the
        // bridge itself.
        EXPECT_EQ(run("avifenc", c.arguments), 1);
        EXPECT_TRUE(startsWith(logText(), "avifenc: ")) << logText();
        EXPECT_FALSE(fs::exists(at("new.avif")));
    }
    EXPECT_EQ(read("out.avif"), kept);
}

TEST_F(OutsideTools, OxipngRunsTheWorkersCommandLines) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"thorough in place", {"-o", "4", "--strip", "safe", "--"}},
        {"quick squeeze", {"-o", "1", "--strip", "safe", "--"}},
        {"thorough to another file",
         {"-o", "4", "--strip", "safe", "--out", at("chosen.png"), "--"}},
        {"fallback", {"-o", "2", "--"}},
    };
    Pixels image = quadrants(40, 30, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is written afresh because the in-place cases replace it, and chosen.png is
        // removed so that an earlier result cannot satisfy a later case.
        writePNG(at("source.png"), image);
        fs::remove(at("chosen.png"));
        auto arguments = c.options;
        arguments.push_back(at("source.png"));
        ASSERT_EQ(run("oxipng", arguments), 0) << logText();
        // The option list decides where the result is: with "--out" it is chosen.png, otherwise
        // the source itself. `readPNG` converts to plain RGB, so oxipng may store another colour
        // type as long as the pixels stay the same.
        bool elsewhere = std::find(arguments.begin(), arguments.end(), "--out") != arguments.end();
        EXPECT_EQ(readPNG(elsewhere ? at("chosen.png") : at("source.png")).bytes, image.bytes);
    }
}

TEST_F(OutsideTools, QpdfButteraugliAndX264Run) {
    // An empty PDF made by qpdf itself serves as input to the two commands below, so no sample
    // document is needed.
    ASSERT_EQ(run("qpdf", {"--empty", at("empty.pdf")}), 0) << logText();
    EXPECT_EQ(run("qpdf", {"--warning-exit-0", "--recompress-flate", "--compression-level=9",
                           "--object-streams=generate", at("empty.pdf"), at("rewritten.pdf")}),
              0)
        << logText();
    EXPECT_EQ(
        run("qpdf", {"--warning-exit-0", "--json", "--json-stream-data=none", at("empty.pdf")}), 0);
    // The JSON goes to standard output, which the fixture collects in the log.
    EXPECT_NE(logText().find("\"qpdf\""), std::string::npos);

    writePNG(at("reference.png"), quadrants(40, 30, 3));
    EXPECT_EQ(run("butteraugli_main", {at("reference.png"), at("reference.png")}), 0) << logText();
    // An image compared with itself has distance zero. Finding the text at position 0 means that
    // the log begins with it, with no warning printed ahead.
    EXPECT_EQ(logText().find("0.0000000000\n"), 0u) << logText();

    EXPECT_EQ(run("x264", {"--version"}), 0);
}

// heif-dec: the reference HEIC decoder.

// A HEIC with an orientation transform (irot/imir), made through libheif since heif-enc has no
// option for one.
void writeOrientedHEIC(const fs::path& path, const Pixels& image, heif_orientation orientation) {
    // The pixels are encoded unturned and the orientation is recorded beside them, so a decoder
    // that ignores it gives back "RGBW" at the original size.
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* picture = nullptr;
    heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    // libheif may pad its rows, so the stride can be larger than width * 3. Copying row by row
    // keeps the picture from being skewed.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.at(0, y), image.width * 3, plane + y * stride);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = orientation;
    EXPECT_EQ(heif_context_encode_image(context, picture, encoder, options, nullptr).code,
              heif_error_Ok);
    EXPECT_EQ(heif_context_write_to_file(context, path.c_str()).code, heif_error_Ok);
    heif_encoding_options_free(options);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
}

// The input and output paths come last. The success and failure tests share this line so that they
// exercise the same options.
std::vector<std::string> heifDecLine(const std::string& input, const std::string& output) {
    return {"--quiet", "-C", "nn", "--png-compression-level", "1", input, output};
}

TEST_F(OutsideTools, HeifDecDecodesHEICsMadeByHeifEncAtSeveralSizes) {
    // The sizes include odd widths and heights, which do not divide evenly into 2x2 chroma blocks,
    // and one image with alpha. The deep case checks that more than 8 bits are brought down to 8.
    struct Case {
        int width, height, channels;
        bool deep;  // a 16-bit PNG, which heif-enc codes with 10 bits
    } cases[] = {{64, 48, 3, false}, {37, 23, 3, false}, {9, 17, 4, false}, {24, 16, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        writePNG(at("source.png"), quadrants(c.width, c.height, c.channels), c.deep);
        ASSERT_EQ(heifEnc(at("source.png"), at("source.heic")), 0) << logText();
        // Checks the input before the decoder: without it, a deep source that had been coded with
        // 8 bits would make the last case pass while testing nothing new.
        EXPECT_EQ(lumaBits(at("source.heic")), c.deep ? 10 : 8);
        ASSERT_EQ(run("heif-dec", heifDecLine(at("source.heic"), at("decoded.png"))), 0)
            << logText();
        // "--quiet" must leave both output streams empty on success. The log still belongs to
        // heif-dec here, as no other tool has run since.
        EXPECT_EQ(logText(), "");
        int depth = 0;
        Pixels decoded = readPNG(at("decoded.png"), &depth);
        EXPECT_EQ(depth, 8);
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(std::pair(decoded.width, decoded.height), std::pair(c.width, c.height));
        EXPECT_EQ(cornerColours(decoded), "RGBW");
    }
}

TEST_F(OutsideTools, HeifDecAppliesTheOrientationTransform) {
    // The upright case is the control. The other letters follow the same reading as the jpegtran
    // test, so a quarter turn clockwise is again "WRGB", and the 64x32 source must come out as
    // 32x64.
    struct Case {
        heif_orientation orientation;
        bool turned;
        const char* corners;
    } cases[] = {
        {heif_orientation_normal, false, "RGBW"},
        {heif_orientation_flip_horizontally, false, "GRWB"},
        {heif_orientation_rotate_180, false, "BWRG"},
        {heif_orientation_rotate_90_cw, true, "WRGB"},
        {heif_orientation_rotate_270_cw, true, "GBWR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corners);
        writeOrientedHEIC(at("oriented.heic"), quadrants(64, 32, 3), c.orientation);
        ASSERT_EQ(run("heif-dec", heifDecLine(at("oriented.heic"), at("upright.png"))), 0)
            << logText();
        Pixels upright = readPNG(at("upright.png"));
        EXPECT_EQ(std::pair(upright.width, upright.height),
                  c.turned ? std::pair(32, 64) : std::pair(64, 32));
        EXPECT_EQ(cornerColours(upright), c.corners);
    }
}

// "-C nn" asks for nearest-neighbour chroma upsampling. libheif 1.15 has no option for it, but
// nearest neighbour is the only way it upsamples 4:2:0, which this pins: each output pixel's
// blue must follow its own luma and the one chroma sample of its 2x2 block.
TEST_F(OutsideTools, HeifDecUpsamplesChromaByNearestNeighbour) {
    const int side = 32;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
              heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* planes = nullptr;
    heif_image_create(side, side, heif_colorspace_YCbCr, heif_chroma_420, &planes);
    // A fixed seed gives the same noise in each run. Luma is flat at 128 and chroma varies from 64
    // to 191, so neighbouring chroma samples usually differ and smoothing between them would show
    // up as error.
    unsigned seed = 7;
    for (auto channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
        // In 4:2:0 the chroma planes have half the side in both directions, 16x16 for this image.
        int width = channel == heif_channel_Y ? side : side / 2;
        heif_image_add_plane(planes, channel, width, width, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(planes, channel, &stride);
        for (int y = 0; y < width; ++y)
            for (int x = 0; x < width; ++x)
                plane[y * stride + x] = channel == heif_channel_Y ? 128 : 64 + rand_r(&seed) % 128;
    }
    ASSERT_EQ(heif_context_encode_image(context, planes, encoder, nullptr, nullptr).code,
              heif_error_Ok);
    ASSERT_EQ(heif_context_write_to_file(context, at("chroma.heic").c_str()).code, heif_error_Ok);
    heif_image_release(planes);
    heif_encoder_release(encoder);
    heif_context_free(context);

    // The planes as stored, read back without any conversion.
    heif_context* reader = heif_context_alloc();
    // The encoder is lossy, so the expected colours must come from the planes in the file and not
    // from the noise generated above.
    ASSERT_EQ(heif_context_read_from_file(reader, at("chroma.heic").c_str(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(reader, &handle);
    heif_image* stored = nullptr;
    ASSERT_EQ(
        heif_decode_image(handle, &stored, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code,
        heif_error_Ok);
    int lumaStride = 0, chromaStride = 0;
    // These pointers lead into `stored`, which therefore has to live until the comparison loop is
    // done.
    const uint8_t* luma = heif_image_get_plane_readonly(stored, heif_channel_Y, &lumaStride);
    const uint8_t* blue = heif_image_get_plane_readonly(stored, heif_channel_Cb, &chromaStride);

    ASSERT_EQ(run("heif-dec", heifDecLine(at("chroma.heic"), at("chroma.png"))), 0) << logText();
    Pixels decoded = readPNG(at("chroma.png"));
    double error = 0;
    int counted = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int b = decoded.at(x, y)[2];
            // Near 0 or 255 the true result may have been cut off, so the formula no longer
            // predicts it.
            if (b < 3 || b > 252)
                continue;  // clipped
            // Halving the coordinates picks the block's shared sample: pixel (5, 7) uses chroma
            // (2, 3). With luma 128 and a blue sample of 160, the expected blue is 128 + 1.772 *
            // 32 = 184.7.
            double expected =
                luma[y * lumaStride + x] + 1.772 * (blue[(y / 2) * chromaStride + x / 2] - 128);
            error += std::abs(b - expected);
            ++counted;
        }
    heif_image_release(stored);
    heif_image_handle_release(handle);
    heif_context_free(reader);
    // More than 512 of the 1024 pixels must have been compared. This also rules out a division by
    // zero in the average below.
    ASSERT_GT(counted, side * side / 2);
    // Rounding to whole numbers accounts for up to half a step per pixel, so an average below one
    // leaves little room for interpolated chroma.
    EXPECT_LT(error / counted, 1.0);
}

TEST_F(OutsideTools, HeifDecFailsWithAnErrorLineAndNoOutput) {
    writePNG(at("source.png"), quadrants(32, 32, 3));
    ASSERT_EQ(heifEnc(at("source.png"), at("source.heic")), 0) << logText();
    std::string heic = read("source.heic");
    testing::writeFile(at("truncated.heic"), heic.substr(0, heic.size() / 2));
    testing::writeFile(at("garbage.heic"), "not a HEIF file at all");
    // Lists what may exist in the folder, including the log written by the fixture. Another name
    // found after a failure would be partial or temporary output.
    const std::set<std::string> made{"source.png", "source.heic", "truncated.heic", "garbage.heic",
                                     "tool.log"};
    // The cases cover broken input, unsupported options and an output path that cannot be created.
    // They share one set of checks: status 1, an error line first in the log and no new file.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"truncated", heifDecLine(at("truncated.heic"), at("out.png"))},
        {"not HEIF", heifDecLine(at("garbage.heic"), at("out.png"))},
        {"missing", heifDecLine(at("absent.heic"), at("out.png"))},
        {"other upsampling", {"-C", "bilinear", at("source.heic"), at("out.png")}},
        {"not a PNG name", {"--quiet", at("source.heic"), at("out.jpg")}},
        {"bad level", {"--png-compression-level", "10", at("source.heic"), at("out.png")}},
        {"one path", {"--quiet", at("source.heic")}},
        {"unwritable", heifDecLine(at("source.heic"), at("no-such-folder/out.png"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run("heif-dec", c.arguments), 1);
        EXPECT_TRUE(startsWith(logText(), "heif-dec: error: ")) << logText();
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_TRUE(made.contains(entry.path().filename().string())) << entry.path();
    }
}

// cjpegli: the bridge to mozjpeg's cjpeg.

TEST_F(OutsideTools, CjpegliBridgeMapsSubsamplingAndProfile) {
    writePPM(at("pixels.pnm"), quadrants(48, 32, 3));
    testing::writeFile(at("source.icc"), profileBytes());
    // The high half of a factor is horizontal and the low half vertical. For "422" luma has 0x21,
    // two samples across and one down, against 0x11 for chroma; "440" is the same the other way
    // round.
    struct Case {
        const char* subsampling;
        std::vector<int> factors;
    } cases[] = {{"444", {0x11, 0x11, 0x11}},
                 {"422", {0x21, 0x11, 0x11}},
                 {"440", {0x12, 0x11, 0x11}},
                 {"420", {0x22, 0x11, 0x11}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subsampling);
        ASSERT_EQ(run("cjpegli", {at("pixels.pnm"), at("out.jpg"), "--quiet", "-q", "85",
                                  std::string("--chroma_subsampling=") + c.subsampling, "-x",
                                  "icc_pathname=" + at("source.icc")}),
                  0)
            << logText();
        EXPECT_EQ(samplingFactors(read("out.jpg")), c.factors);
        // Here djpeg serves to join the profile's pieces again; the pixels are thrown away.
        ASSERT_EQ(run("djpeg", {"-icc", at("out.icc"), "-outfile", "/dev/null", at("out.jpg")}), 0);
        EXPECT_EQ(read("out.icc"), profileBytes());
    }
}

TEST_F(OutsideTools, CjpegliBridgeEncodesGrayAndRefusesWhatItCannotMap) {
    // The header promises 16 * 16 = 256 one-byte samples, which is the length of the string that
    // follows.
    testing::writeFile(at("gray.pnm"), "P5\n16 16\n255\n" + std::string(256, '\x80'));
    ASSERT_EQ(run("cjpegli", {at("gray.pnm"), at("gray.jpg"), "--quiet", "-q", "70"}), 0)
        << logText();
    // A single entry shows that the file has one component, so gray input was not widened to
    // colour.
    EXPECT_EQ(samplingFactors(read("gray.jpg")), std::vector<int>{0x11});

    // Each case spoils one thing on an otherwise usable gray image, so a refusal can be traced to
    // that argument. The cases that name an output share bad.jpg, which must still be absent after
    // each run.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"quality out of range", {at("gray.pnm"), at("bad.jpg"), "-q", "0"}},
        {"fractional quality", {at("gray.pnm"), at("bad.jpg"), "-q", "85.5"}},
        {"unknown subsampling", {at("gray.pnm"), at("bad.jpg"), "--chroma_subsampling=411"}},
        {"unknown setting", {at("gray.pnm"), at("bad.jpg"), "-x", "xyb=1"}},
        {"unknown option", {at("gray.pnm"), at("bad.jpg"), "--distance=1"}},
        {"no output", {at("gray.pnm")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run("cjpegli", c.arguments), 1);
        EXPECT_TRUE(startsWith(logText(), "cjpegli: ")) << logText();
        EXPECT_FALSE(fs::exists(at("bad.jpg")));
    }
}

}  // namespace
}  // namespace veltrin
