#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "Polled.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/ladders/PNGCodecRun.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// A screenshot-like image: a soft gradient background with a faint grain (more colours than a
// lossless palette can hold), a flat button and rows of dark "text" strokes with lighter edges.
// With `transparentCorner`, the top-left pixel is half transparent.
PixelBuffer screenshot(int width, int height, bool transparentCorner = false) {
    auto image = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.row(y) + 4 * x;
            const auto hash = (std::uint64_t(x) * 2654435761u ^ std::uint64_t(y) * 40503u) >> 7;
            const int grain = int(hash % 5) - 2;
            int r = 200 + x * 40 / width + grain, g = 215 + y * 30 / height - grain,
                b = 230 + (x + y) % 7;
            if (x > width / 2 && y < height / 3)
                r = 40, g = 110, b = 200;
            const bool textRow = (y % 12) >= 4 && (y % 12) < 10 && y > height / 3;
            const int glyph = (x * 13 + (y / 12) * 5) % 9;
            if (textRow && x % 6 < 4 && glyph < 5)
                r = g = b = glyph == 0 ? 120 : 30;
            pixel[0] = std::uint8_t(r), pixel[1] = std::uint8_t(g), pixel[2] = std::uint8_t(b);
            pixel[3] = 255;
        }
    }
    if (transparentCorner)
        image.row(0)[3] = 128;
    return image;
}

// Vertical stripes of four flat colours.
PixelBuffer fourColours(int width, int height) {
    static const std::uint8_t colours[4][3] = {
        {250, 250, 250}, {30, 30, 30}, {200, 40, 40}, {40, 90, 200}};
    auto image = PixelBuffer::make(width, height, 4, 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::copy_n(colours[(x / 3) % 4], 3, image.row(y) + 4 * x);
            image.row(y)[4 * x + 3] = 255;
        }
    }
    return image;
}

bool isOpaque(const PixelBuffer& rgba) {
    for (std::size_t i = 3; i < rgba.bytes.size(); i += 4) {
        if (rgba.bytes[i] != 255)
            return false;
    }
    return true;
}

PixelBuffer withoutAlpha(const PixelBuffer& rgba) {
    auto rgb = PixelBuffer::make(rgba.width, rgba.height, 3, 1);
    for (std::size_t i = 0, o = 0; i < rgba.bytes.size(); i += 4, o += 3)
        std::copy_n(rgba.bytes.begin() + std::ptrdiff_t(i), 3,
                    rgb.bytes.begin() + std::ptrdiff_t(o));
    return rgb;
}

// One PNG job: a source written to the working copy's place, run through the PNG run.
class PNGRun : public ::testing::Test {
  protected:
    Compressor job(const fs::path& helpersFolder = helpers) {
        return Compressor(WorkerRequest::make((originals / "shot.png").string(),
                                              scratch.path().string(), std::nullopt),
                          CompressorFlows::built(), helpersFolder);
    }

    // The image as the working copy (RGB when it is opaque), decoded again.
    DecodedImage source(const PixelBuffer& image) {
        fs::remove(originals / "shot.png");
        PNGWriter::write(isOpaque(image) ? withoutAlpha(image) : image, originals / "shot.png");
        fs::copy_file(originals / "shot.png", scratch / "source-copy.png");
        return DecodedImage::open(scratch / "source-copy.png");
    }

    PNGRoute encode(const DecodedImage& original, const fs::path& helpersFolder = helpers,
                    std::optional<double> timeBudget = std::nullopt) {
        auto compressor = job(helpersFolder);
        const auto to = scratch / "result.png";
        auto route = timeBudget ? encodePNG(compressor, original, to, SqueezeLimits{*timeBudget})
                                : encodePNG(compressor, original, to);
        searchStopped = compressor.runState().searchStopped;
        return route;
    }

    std::vector<std::string> logLines() {
        std::istringstream text(testing::readFile(scratch / "png-probes.tsv"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    // Whatever the search leaves besides the files meant to stay.
    std::vector<std::string> searchLeftovers() {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(scratch.path())) {
            auto name = entry.path().filename().string();
            if (name != "source-copy.png" && name != "result.png" && name != "codec.log" &&
                name != "png-lossless.png" && name != "png-lossy.png" && name != "png-probes.tsv")
                left.push_back(name);
        }
        return left;
    }

    // A folder with only the palette tool and oxipng: no pinned judge to find.
    fs::path helpersWithoutJudge() {
        for (const char* tool : {"VeltrinPalette", "oxipng"})
            fs::create_symlink(helpers / tool, noJudge / tool);
        return noJudge.path();
    }

    testing::TemporaryFolder originals;
    testing::TemporaryFolder scratch;
    testing::TemporaryFolder noJudge;
    bool searchStopped = false;
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::istringstream text(line);
    for (std::string part; std::getline(text, part, '\t');)
        parts.push_back(part);
    return parts;
}

TEST_F(PNGRun, AnOpaqueScreenshotBecomesAJudgedLighterQuantizedCopy) {
    auto original = source(screenshot(96, 72));
    EXPECT_FALSE(original.hasAlpha());
    EXPECT_TRUE(isLossy(encode(original)));
    EXPECT_LT(fileSize(scratch / "result.png"), fileSize(scratch / "png-lossless.png"));
    EXPECT_FALSE(searchStopped);

    // The judge, run here on the whole images, accepts the copy too.
    auto copy = DecodedImage::open(scratch / "result.png").pixels;
    PPMFile::write(original.pixels.bytes, copy.width, copy.height, noJudge / "a.ppm");
    PPMFile::write(copy.bytes, copy.width, copy.height, noJudge / "b.ppm");
    ASSERT_TRUE(job()
                    .tools()
                    .toolAt(helpers / "butteraugli_main",
                            {(noJudge / "a.ppm").string(), (noJudge / "b.ppm").string()},
                            {.output = noJudge / "report.txt"})
                    .succeeded());
    EXPECT_LE(std::stod(testing::readFile(noJudge / "report.txt")), 1.8);

    auto lines = logLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(fields(lines.front())[0], "started");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        auto parts = fields(lines[i]);
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_TRUE(parts[0].starts_with("palette ") || parts[0].starts_with("posterize "));
    }
    EXPECT_TRUE(lines.back().starts_with("published\tresult.png\t" +
                                         std::to_string(fileSize(scratch / "result.png")) + "\t"));
    EXPECT_EQ(searchLeftovers(), std::vector<std::string>{});
}

TEST_F(PNGRun, TransparencyKeepsTheLosslessCopyWithoutThePaletteTool) {
    // Optimised beforehand, so oxipng cannot shrink it further and the source copy stays.
    PNGWriter::write(screenshot(64, 48, true), noJudge / "pre.png");
    ASSERT_TRUE(
        job()
            .tools()
            .tool("oxipng", {"-o", "4", "--strip", "safe", "--", (noJudge / "pre.png").string()})
            .succeeded());
    fs::copy_file(noJudge / "pre.png", scratch / "source-copy.png");

    EXPECT_EQ(encode(DecodedImage::open(scratch / "source-copy.png")), PNGRoute::lossless);
    EXPECT_EQ(testing::readFile(scratch / "result.png"),
              testing::readFile(scratch / "source-copy.png"));
    EXPECT_FALSE(fs::exists(scratch / "png-probes.tsv"));
    EXPECT_FALSE(fs::exists(scratch / "png-lossy.png"));
}

TEST_F(PNGRun, WithoutAPinnedJudgeOneUnjudgedPaletteCopyIsTried) {
    auto original = source(screenshot(96, 72));
    auto route = encode(original, helpersWithoutJudge());

    ASSERT_TRUE(fs::exists(scratch / "png-lossy.png"));
    EXPECT_EQ(route, PNGRoute::palette);
    EXPECT_EQ(testing::readFile(scratch / "result.png"),
              testing::readFile(scratch / "png-lossy.png"));
    EXPECT_FALSE(fs::exists(scratch / "png-probes.tsv"));
}

TEST_F(PNGRun, WithTheBudgetSpentNoCandidateIsMade) {
    auto original = source(screenshot(96, 72));
    EXPECT_EQ(encode(original, helpers, 0), PNGRoute::lossless);
    EXPECT_TRUE(searchStopped);
    auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(fields(lines[0])[0], "started");
    EXPECT_EQ(fields(lines[1])[0], "published");
    EXPECT_EQ(searchLeftovers(), std::vector<std::string>{});
}

// A squeeze still running 10 s past the search budget is stopped, and the job ends in time as
// its budget ends it instead of being killed by the application. The squeeze never ends by
// itself and the job's clock stops 10 s past the budget, far short of the application's own
// limit: only the budget's stop can end it, however long a busy machine takes to get there.
TEST_F(PNGRun, ASqueezePastTheBudgetStopsTheJobAsItsBudgetDoes) {
    for (const char* tool : {"VeltrinPalette", "butteraugli_main"})
        fs::create_symlink(helpers / tool, noJudge / tool);
    // An oxipng that runs until the test releases it.
    const auto released = noJudge / "released";
    testing::writeScript(noJudge / "oxipng",
                         "until [ -e '" + released.string() + "' ]; do /bin/sleep 0.05; done\n");
    auto original = source(screenshot(16, 16));
    testing::FakeClock clock;
    PosixProcessRunner runner(clock);
    const JobContext context(WorkerRequest::make((originals / "shot.png").string(),
                                                 scratch.path().string(), std::nullopt),
                             WorkerSettings{}, noJudge.path(), clock, runner);
    auto encoded = std::async(std::launch::async, [&] {
        encodePNG(context, original, scratch / "result.png", SqueezeLimits{0});
    });
    // Without a budget the squeeze's deadline is 10 s into the job: the clock reaches it and
    // goes no further.
    clock.advance(10);
    const bool ended = testing::polled(
        [&] { return encoded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Whatever happened, the squeeze may now end by itself, so the job ends either way.
    testing::writeFile(released, "");
    EXPECT_TRUE(ended) << "the squeeze was not stopped 10 s past its budget";
    EXPECT_THROW(encoded.get(), DecodeDeadline::Stopped);
}

// A squeeze stopped before the worker's group reaches its ceiling ends the job with the memory
// sentence and leaves no copy: a real oxipng run by a worker that leads its own group, against a
// ceiling the group already holds, is stopped at the runner's first look.
TEST_F(PNGRun, ASqueezeAtTheGroupsCeilingEndsTheJobWithTheMemorySentence) {
    auto original = source(screenshot(64, 48));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        auto compressor = job();
        bool stopped = false;
        try {
            encodePNG(compressor, original, scratch / "result.png", SqueezeLimits{100, 1});
        } catch (const VeltrinError& error) {
            stopped = error.sentence() == Refusals::memoryLimit;
        }
        _exit(stopped && !fs::exists(scratch / "result.png") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A large image's lossless squeeze tries fewer filters and strategies, never more than asked.
TEST(PNGSqueeze, LargeImagesGetFewerTrials) {
    struct Case {
        std::int64_t pixels;
        int wanted;
        int level;
    } cases[] = {
        {6'000'000, 4, 4},  {12'000'000, 4, 4}, {16'000'000, 4, 2}, {24'000'000, 4, 2},
        {40'000'000, 4, 1}, {12'000'000, 2, 2}, {40'000'000, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels) + " pixels, level " + std::to_string(c.wanted));
        EXPECT_EQ(losslessSqueezeLevel(c.pixels, c.wanted), c.level);
    }
}

// Seven pixels high: too narrow to judge, so only an exact palette gets a distance.
TEST_F(PNGRun, AnImageTooNarrowToJudgeGetsNoDistanceUnlessExact) {
    struct Case {
        const char* name;
        PixelBuffer image;
        const char* palette256;  // its logged distance
    } cases[] = {
        {"many colours", screenshot(60, 7), "-"},
        {"four colours", fourColours(60, 7), "0.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(scratch / "source-copy.png");
        auto route = encode(source(c.image));
        auto lines = logLines();
        ASSERT_GE(lines.size(), 4u);
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            auto parts = fields(lines[i]);
            ASSERT_EQ(parts.size(), 4u);
            EXPECT_EQ(parts[2], parts[0] == "palette 256" ? c.palette256 : "-");
        }
        if (c.palette256 == std::string("-")) {
            EXPECT_EQ(route, PNGRoute::lossless);
        }
        EXPECT_EQ(searchLeftovers(), std::vector<std::string>{});
    }
}

// oxipng failing on every file, or only on the search's candidates: the run refuses, publishes
// nothing, and the search's files are gone.
TEST_F(PNGRun, AFailingOxipngRefusesWithTheEncodeSentence) {
    const std::string realOxipng = (helpers / "oxipng").string();
    struct Case {
        const char* name;
        std::string script;
    } cases[] = {
        {"every pass", "exit 1\n"},
        {"candidate squeezes", "for last; do :; done\ncase \"$last\" in */png-lossless.png) exec " +
                                   realOxipng + " \"$@\";; esac\nexit 1\n"},
    };
    for (const char* tool : {"VeltrinPalette", "butteraugli_main"})
        fs::create_symlink(helpers / tool, noJudge / tool);
    auto original = source(screenshot(16, 16));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeScript(noJudge / "oxipng", c.script);
        try {
            encode(original, noJudge.path());
            ADD_FAILURE() << "no refusal";
        } catch (const VeltrinError& error) {
            EXPECT_EQ(error.sentence(), Refusals::encodeFailed("PNG"));
        }
        EXPECT_FALSE(fs::exists(scratch / "result.png"));
        EXPECT_EQ(searchLeftovers(), std::vector<std::string>{});
    }
}

TEST(PaletteToolReport, ReadsTheColoursLine) {
    struct Case {
        const char* name;
        const char* output;
        PaletteToolReport report;
    } cases[] = {
        {"exact", "colours 12 exact\n", {12, true}},
        {"approximate", "colours 256 approximate\n", {256, false}},
        {"spread over white space", "\n colours\t64   exact \n", {64, true}},
        {"two words", "colours 12", {std::nullopt, false}},
        {"count not a number", "colours x exact", {std::nullopt, true}},
        {"another first word", "colors 12 exact", {std::nullopt, true}},
        {"four words", "colours 12 exact now", {std::nullopt, false}},
        {"empty", "", {std::nullopt, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paletteToolReport(c.output), c.report);
    }
}

}  // namespace
}  // namespace veltrin
