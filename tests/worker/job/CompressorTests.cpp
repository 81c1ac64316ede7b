#include <gtest/gtest.h>
#include <sys/stat.h>

#include "BoxBuilder.h"
#include "FakeClock.h"
#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/domain/ConversionPlan.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/wording/Level.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/DecodeDeadline.h"
#include "VeltrinMedia/image/JPEGEncoder.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/files/FileDigest.h"
#include "VeltrinWorker/job/Compressor.h"

namespace veltrin {
namespace {

const std::filesystem::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// A job over a source in its own folder, with flows a test can replace.
class Job : public ::testing::Test {
  protected:
    Job() { flows = CompressorFlows::built(); }

    std::filesystem::path source(const std::string& name, const std::string& bytes) {
        auto path = originals / name;
        testing::writeFile(path, bytes);
        return path;
    }

    // `result` as a job answers it once it has read the original `input` whole.
    static WorkerResult readFrom(const std::filesystem::path& input, WorkerResult result) {
        result.sourceDigest = fileSHA256Hex(input);
        return result;
    }

    Compressor job(const std::filesystem::path& input,
                   std::optional<ImageFormat> target = std::nullopt) {
        return Compressor(WorkerRequest::make(input.string(), scratch.path().string(), target),
                          flows, helpers);
    }

    std::string refusal(const std::filesystem::path& input,
                        std::optional<ImageFormat> target = std::nullopt) {
        try {
            job(input, target).run();
        } catch (const VeltrinError& error) {
            return error.sentence();
        }
        return "no refusal";
    }

    // An image flow that writes `bytes` as its winner.
    void imageFlowWrites(const std::string& bytes, FlowProduct product = {}) {
        flows.image = [bytes, product](JobContext& job) {
            auto made = product;
            made.file = job.scratch() / "result.png";
            testing::writeFile(made.file, bytes);
            testing::writeFile(job.scratch() / "candidate-q80.png", "intermediate");
            return made;
        };
    }

    testing::TemporaryFolder originals;
    testing::TemporaryFolder scratch;
    CompressorFlows flows;
};

TEST_F(Job, RefusesWhatItCannotTake) {
    std::filesystem::create_directory(originals / "album");
    auto oversized = source("huge.png", "");
    std::filesystem::resize_file(oversized, 209'715'201);
    struct Case {
        const char* name;
        std::filesystem::path input;
        std::optional<ImageFormat> target;
        std::string sentence;
    } cases[] = {
        {"folder", originals / "album", std::nullopt,
         "This is a folder. Add the files inside it instead."},
        {"empty file", source("empty.png", ""), std::nullopt, Refusals::emptyFile},
        {"over 200 MiB", oversized, std::nullopt, Refusals::overSizeLimit},
        {"PDF asked for WebP", source("fake.png", "%PDF-1.7\n"), ImageFormat::webp,
         ConversionPlan::pdfHasNoImageTarget},
        {"video", source("clip.MOV", "moov"), std::nullopt, Refusals::videoUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(scratch / ("source-copy" + c.input.extension().string()));
        EXPECT_EQ(refusal(c.input, c.target), c.sentence);
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "source-copy.MOV"));
}

// The content sends a file down its road, never its name: a PDF header at the start, or after
// junk where PDF readers still find it, makes a PDF job; anything else is an image.
TEST_F(Job, TheContentChoosesTheRoadNotTheName) {
    const auto png = testing::bandedPNG(8, 8);
    const auto note = testing::asText(
        testing::pngChunk("tEXt", {'N', 'o', 't', 'e', 0, '%', 'P', 'D', 'F', '-', '1', '.', '7'}));
    const auto quoting = png.substr(0, 33) + note + png.substr(33);
    struct Case {
        const char* name;
        std::string bytes;
        const char* road;
    } cases[] = {
        {"fake.png", "%PDF-1.7\n", "pdf"},
        {"picture.pdf", png, "image"},
        {"notes.pdf", "Best viewed at noon.", "image"},
        {"late.pdf", std::string(300, 'x') + "\n%PDF-1.7\n", "pdf"},
        {"late.png", std::string(300, 'x') + "\n%PDF-1.7\n", "pdf"},
        {"far.pdf", std::string(1100, 'x') + "\n%PDF-1.7\n", "image"},
        {"quoting.pdf", quoting, "image"},
    };
    flows.pdf = [](JobContext&) -> FlowProduct { throw VeltrinError(FailureKind::refusal, "pdf"); };
    flows.image = [](JobContext&) -> FlowProduct {
        throw VeltrinError(FailureKind::refusal, "image");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(
            scratch / ("source-copy" + std::filesystem::path(c.name).extension().string()));
        EXPECT_EQ(refusal(source(c.name, c.bytes)), c.road);
    }
}

// A picture named as a PDF is compressed as the picture it is.
TEST_F(Job, APictureNamedAsAPDFComesBackAsAPicture) {
    const auto input = source("scan.pdf", testing::bandedPNG(32, 32));
    const auto result = job(input).run();
    EXPECT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(result.artifact, "result.png");
}

TEST_F(Job, TheWorkingCopyIsPrivateAndExclusive) {
    auto input = source("photo.png", "not really a png");
    chmod(input.c_str(), 0644);
    flows.image = [](JobContext& job) -> FlowProduct {
        struct stat status {};
        lstat(job.input().c_str(), &status);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(job.input().filename(), "source-copy.png");
        return FlowProduct(job.input());
    };
    EXPECT_EQ(job(input).run().outcome, Outcome::unchanged);
    EXPECT_THROW(job(input).run(), SystemError);  // the working copy exists already
}

TEST_F(Job, PublishesALighterCopyAndClearsIntermediates) {
    auto input = source("photo.png", std::string(10'000, 'x'));
    FlowProduct palette;
    palette.pngRoute = PNGRoute::palette;
    imageFlowWrites(std::string(5'000, 'y'), palette);
    auto result = job(input).run();
    EXPECT_EQ(result, readFrom(input, WorkerResult(Outcome::ready, Level::publishedMessage, 10'000,
                                                   5'000, "result.png", PNGRoute::palette)));
    EXPECT_FALSE(std::filesystem::exists(scratch / "candidate-q80.png"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "result.png"));
}

TEST_F(Job, KeepsTheOriginalWhenTheSavingIsTooSmall) {
    auto input = source("photo.png", std::string(10'000, 'x'));
    FlowProduct gray;
    gray.grayscale = true;
    imageFlowWrites(std::string(9'990, 'y'), gray);
    auto result = job(input).run();
    EXPECT_EQ(
        result,
        readFrom(input, WorkerResult(Outcome::unchanged, "No smaller copy at this quality.", 10'000,
                                     10'000, std::nullopt, std::nullopt, std::nullopt, true)));
    EXPECT_TRUE(std::filesystem::exists(scratch / "candidate-q80.png"));
}

// The sentence of a copy that saves too little would describe a copy the user never gets.
TEST_F(Job, AKeptOriginalNeverCarriesTheSentenceOfTheCopyItDropped) {
    auto input = source("photo.png", std::string(10'000, 'x'));
    FlowProduct lossless;
    lossless.disclosure = "Lossless copy · ran out of time to check a smaller one";
    imageFlowWrites(std::string(9'990, 'y'), lossless);
    EXPECT_EQ(job(input).run().message, "No smaller copy at this quality.");

    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        std::filesystem::remove(entry.path());
    lossless.keptDisclosure = std::string(SearchBudget::ranOutOfTime);
    imageFlowWrites(std::string(9'990, 'y'), lossless);
    EXPECT_EQ(job(input).run().message, SearchBudget::ranOutOfTime);
}

// A flow that keeps the original after rewriting the working copy without loss (a JPEG turned
// upright) leaves a lighter working copy: a copy, never an "Original kept" one.
TEST_F(Job, ALighterWorkingCopyIsPublishedAsTheResult) {
    auto input = source("photo.JPG", std::string(10'000, 'x'));
    flows.image = [](JobContext& job) {
        testing::writeFile(job.input(), std::string(8'000, 't'));
        FlowProduct kept(job.input());
        kept.disclosure = "Original kept · no smaller JPEG copy met the full-frame quality limit";
        return kept;
    };
    EXPECT_EQ(job(input).run(),
              readFrom(input, WorkerResult(Outcome::ready, Level::publishedMessage, 10'000, 8'000,
                                           "result.jpg")));
    EXPECT_EQ(testing::readFile(scratch / "result.jpg"), std::string(8'000, 't'));
    EXPECT_FALSE(std::filesystem::exists(scratch / "source-copy.JPG"));

    // A conversion never offers the source's own format as its copy.
    auto heic = source("photo.heic", std::string(10'000, 'x'));
    flows.convert = [](JobContext& job, ImageFormat) {
        testing::writeFile(job.input(), std::string(8'000, 't'));
        return FlowProduct(job.input());
    };
    EXPECT_EQ(job(heic, ImageFormat::webp).run().outcome, Outcome::unchanged);
}

// With the job's time already spent, every decode stops at once, the previews' too. A JPEG
// turned upright without loss is still published as the result, with or without the rest of
// its flow, and a preview that could not be made is only left out.
TEST_F(Job, ALighterWorkingCopyIsPublishedWhenTheTimeRunsOutBeforeItsPreviews) {
    auto photo = PixelBuffer::make(64, 64, 4, 1);
    for (std::size_t i = 0; i < photo.bytes.size(); ++i)
        photo.bytes[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * i % 251);
    const auto input = source("photo.jpg", JPEGEncoder::encode(photo, 95));
    const auto turned = JPEGEncoder::encode(photo, 60);
    ASSERT_LT(turned.size() * 100, std::filesystem::file_size(input) * 99);
    testing::ScopedVariable budget("VELTRIN_TIME_BUDGET", "0");
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "the flow stopped after turning it" : "the flow kept it");
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            std::filesystem::remove(entry.path());
        flows.image = [&turned, stopped](JobContext& job) {
            testing::writeFile(job.input(), turned);
            if (stopped)
                throw DecodeDeadline::Stopped();
            return FlowProduct(job.input());
        };
        EXPECT_EQ(job(input).run(),
                  readFrom(input, WorkerResult(
                                      Outcome::ready, Level::publishedMessage,
                                      static_cast<std::int64_t>(std::filesystem::file_size(input)),
                                      static_cast<std::int64_t>(turned.size()), "result.jpg")));
        EXPECT_EQ(testing::readFile(scratch / "result.jpg"), turned);
        EXPECT_FALSE(std::filesystem::exists(scratch / "before.png"));
        EXPECT_FALSE(std::filesystem::exists(scratch / "after.png"));
    }
}

// The job core answers a stop of the image flows itself; one from anywhere else still ends the
// job with a result, never with the worker.
TEST_F(Job, AStopFromAnyFlowKeepsTheOriginalWithTheTimeSentence) {
    const auto input = source("clip.mov", std::string(1'000, 'v'));
    flows.video = [](JobContext&, const std::filesystem::path&,
                     const SourceFacts&) -> WorkerResult { throw DecodeDeadline::Stopped(); };
    WorkerResult kept(Outcome::unchanged, std::string(SearchBudget::ranOutOfTime), 1'000, 1'000);
    kept.timeRanOut = true;
    EXPECT_EQ(job(input).run(), kept);
}

// A search stopped for time speaks for a kept original only when nothing else does: a sentence
// of the flow's own, such as a gain map that cannot be carried, is why the original was kept,
// and its result is not marked as a time-out.
TEST_F(Job, AKeptOriginalSaysWhyTheSearchStopped) {
    const struct {
        const char* name;
        std::optional<std::string> disclosure;
        std::string message;
        bool timeRanOut;
    } cases[] = {
        {"no sentence of its own", std::nullopt, std::string(SearchBudget::ranOutOfTime), true},
        {"a sentence of its own", "Original kept · its gain map cannot be carried",
         "Original kept · its gain map cannot be carried", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            std::filesystem::remove_all(entry.path());
        auto input = source("photo.png", "pixels");
        flows.image = [&c](JobContext& job) {
            job.runState().searchStopped = true;
            FlowProduct kept(job.input());
            kept.disclosure = c.disclosure;
            return kept;
        };
        const auto result = job(input).run();
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.timeRanOut, c.timeRanOut);
    }
}

// Wherever the job's own budget leaves no time to judge a copy, the original is kept with the
// time sentence and the result's mark together: a JPEG's full-frame check and a HEIC's JPEG
// copy within the 3 s they set aside, a PDF's image ladder past its time limits.
TEST_F(Job, EveryStepThatRunsOutOfTimeMarksTheResult) {
    PNGWriter::write(testing::opaqueRGB(testing::astronautCut(512, 384, 0, 64)),
                     originals / "photo.png");
    const auto helper = [&](std::vector<std::string> command) {
        EXPECT_TRUE(testing::runQuietly(command)) << command.front();
    };
    helper({(helpers / "cjpeg").string(), "-quality", "98", "-outfile",
            (originals / "photo.jpg").string(), (originals / "photo.png").string()});
    helper({"heif-enc", "-q", "90", (originals / "photo.png").string(), "-o",
            (originals / "photo.heic").string()});
    helper({"img2pdf", "--imgsize", "150dpi", (originals / "photo.jpg").string(), "-o",
            (originals / "photo.pdf").string()});
    const struct {
        const char* name;
        const char* input;
        std::optional<ImageFormat> target;
        const char* variable;
        const char* seconds;
    } cases[] = {
        {"a JPEG's full-frame check", "photo.jpg", std::nullopt, "VELTRIN_TIME_BUDGET", "2"},
        {"a HEIC asked as JPEG", "photo.heic", ImageFormat::jpeg, "VELTRIN_TIME_BUDGET", "2"},
        {"a PDF's image ladder past its latest start", "photo.pdf", std::nullopt,
         "VELTRIN_PDF_IMAGE_LATEST_START", "0"},
        {"a PDF's image ladder past its hard stop", "photo.pdf", std::nullopt,
         "VELTRIN_PDF_IMAGE_HARD_STOP", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            std::filesystem::remove_all(entry.path());
        testing::ScopedVariable limit(c.variable, c.seconds);
        const auto result = job(originals / c.input, c.target).run();
        EXPECT_EQ(result.outcome, Outcome::unchanged);
        EXPECT_EQ(result.message, SearchBudget::ranOutOfTime);
        EXPECT_TRUE(result.timeRanOut);
    }
}

// Whichever step the job's own budget stops, here an outside program still running 10 s past
// it, the job ends as one whose time ran out: the original kept, with the time sentence and
// the result's mark, rather than refused with the application's own two-minute sentence.
TEST_F(Job, AnyStepTheBudgetStopsKeepsTheOriginalAsOneWhoseTimeRanOut) {
    auto photo = PixelBuffer::make(48, 32, 4, 1);
    for (std::size_t i = 0; i < photo.bytes.size(); ++i)
        photo.bytes[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * i % 251);
    PNGWriter::write(photo, originals / "photo.png");
    // `flags` end with the encoder's word for its output, if it has one.
    const auto convert = [&](const char* encoder, const char* flags, const char* name) {
        const auto command = (helpers / encoder).string() + " '" +
                             (originals / "photo.png").string() + "' " + flags + " '" +
                             (originals / name).string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return originals / name;
    };
    const struct {
        const char* step;
        std::filesystem::path input;
        const char* stalled;
    } cases[] = {
        {"the lossless squeeze of a PNG", originals / "photo.png", "oxipng"},
        {"the WebP encoder", convert("cwebp", "-lossless -o", "photo.webp"), "cwebp"},
        {"the AVIF encoder", convert("avifenc", "-q 100", "photo.avif"), "avifenc"},
    };
    // One second of budget: the stop comes 11 s into each job.
    testing::ScopedVariable budget("VELTRIN_TIME_BUDGET", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        testing::TemporaryFolder tools;
        for (const auto& entry : std::filesystem::directory_iterator(helpers))
            if (entry.path().filename() != c.stalled)
                std::filesystem::create_symlink(entry.path(), tools / entry.path().filename());
        testing::writeScript(tools / c.stalled, "exec /bin/sleep 60\n");
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            std::filesystem::remove_all(entry.path());
        const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(c.input));
        auto kept =
            readFrom(c.input, WorkerResult(Outcome::unchanged,
                                           std::string(SearchBudget::ranOutOfTime), bytes, bytes));
        kept.timeRanOut = true;
        try {
            EXPECT_EQ(Compressor(WorkerRequest::make(c.input.string(), scratch.path().string()),
                                 CompressorFlows::built(), tools.path())
                          .run(),
                      kept);
        } catch (const VeltrinError& error) {
            ADD_FAILURE() << error.sentence();
        }
    }
}

TEST_F(Job, KeepScratchKeepsIntermediatesEvenWhenEmpty) {
    auto input = source("photo.png", std::string(10'000, 'x'));
    imageFlowWrites(std::string(5'000, 'y'));
    testing::ScopedVariable keepScratch("VELTRIN_KEEP_SCRATCH", "");
    auto result = job(input).run();
    EXPECT_EQ(result.outcome, Outcome::ready);
    EXPECT_TRUE(std::filesystem::exists(scratch / "candidate-q80.png"));
}

TEST_F(Job, AConversionToJPEGIsPublishedEvenWhenLarger) {
    auto input = source("photo.heic", std::string(1'000, 'x'));
    flows.convert = [](JobContext& job, ImageFormat target) {
        EXPECT_EQ(target, ImageFormat::jpeg);
        testing::writeFile(job.scratch() / "result.jpg", std::string(2'000, 'j'));
        return FlowProduct(job.scratch() / "result.jpg");
    };
    auto result = job(input, ImageFormat::jpeg).run();
    EXPECT_EQ(result.outcome, Outcome::ready);
    EXPECT_EQ(result.resultBytes, 2'000);
}

TEST_F(Job, AKeptOriginalAfterTheDiskFilledIsADiskFullRefusal) {
    auto input = source("photo.png", "pixels");
    flows.image = [](JobContext& job) {
        job.runState().diskFilled = true;
        return FlowProduct(job.input());
    };
    EXPECT_EQ(refusal(input), Refusals::diskFull);
}

TEST_F(Job, AFlowThatMakesAnEmptyFileFails) {
    auto input = source("photo.png", "pixels");
    imageFlowWrites("");
    EXPECT_EQ(refusal(input), "Encoder produced an empty file.");
}

TEST_F(Job, ADamagedJPEGIsRefusedByTheDecoder) {
    auto input = source("photo.jpg", "\xFF\xD8\xFF\xE0 this is no JPEG");
    flows.image = [](JobContext& job) -> FlowProduct {
        job.requireIntactJPEG();
        return FlowProduct(job.input());
    };
    EXPECT_EQ(refusal(input), Refusals::damaged("JPEG"));
}

TEST_F(Job, UnreadableDimensionsNameAnOverLargePNGSide) {
    auto pngHeader = [](std::uint32_t width, std::uint32_t height) {
        std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        for (auto value : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += char(value >> shift & 0xFF);
        }
        return bytes;
    };
    flows.image = [](JobContext& job) -> FlowProduct { job.refuseUnreadableDimensions(); };
    EXPECT_EQ(refusal(source("wide.png", pngHeader(300'000, 20))),
              Refusals::beyondMacOSSide(300'000, 20, 200'000));
    std::filesystem::remove(scratch / "source-copy.png");
    EXPECT_EQ(refusal(source("square.png", pngHeader(100'000, 100'000))),
              Refusals::unknownDimensions);
}

TEST(DetailBudget, EnvironmentOnlyShortensAndSeventyFiveSecondsCloseIt) {
    const auto start = testing::FakeClock().now();
    struct Case {
        std::optional<double> setting;
        double allowed;
    } cases[] = {{20, 20}, {90, 50}, {std::nullopt, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.value_or(-1));
        EXPECT_EQ(DetailBudget(start, c.setting, std::nullopt).allowed(), c.allowed);
    }
    DetailBudget budget(start, std::nullopt, 500);
    EXPECT_EQ(budget.deadline(), 110);
    EXPECT_TRUE(budget.isOpen(start + std::chrono::seconds(74)));
    EXPECT_FALSE(budget.isOpen(start + std::chrono::seconds(75)));
    budget.begin(start);
    budget.end(start + std::chrono::seconds(50));
    EXPECT_FALSE(budget.isOpen(start + std::chrono::seconds(51)));
}

}  // namespace
}  // namespace veltrin
