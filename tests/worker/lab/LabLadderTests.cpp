/*
 * Measures a source at given quality settings, or scores copies that already exist, and checks the
 * JSON report that comes out. Some tests run the worker in its two lab forms, where the report
 * lands beside the result file; others call labLadder directly and take the report as its return
 * value. SetUp cuts the sources from one photograph, and the helper programs encode them into the
 * formats a test needs. A source that cannot be measured raises a worded error, which the worker
 * turns into a skipped result without a report.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"
#include "VeltrinCore/quality/BalancedNext.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/ImageSource.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinPlatform/processes/WorkerProcess.h"
#include "VeltrinPlatform/system/SystemMeasures.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/lab/LabLadder.h"
#include "VeltrinWorker/tools/PPMFile.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";
const fs::path astronaut = testing::astronautPhotograph;

// Sources cut from a real photograph (scikit-image's astronaut), 128 × 96: small enough for a
// few rungs to run in a second or two.
class LabLadder : public ::testing::Test {
  protected:
    // Skipping here also keeps the test body from running, so without the photograph a test counts
    // as skipped and not as failed.
    void SetUp() override {
        if (!fs::exists(astronaut))
            GTEST_SKIP() << "python3-skimage's photographs are not installed";
        auto whole = ImageSource::open(astronaut).decodeRGBA8();
        auto cut = PixelBuffer::make(128, 96, 4, 1);
        // Takes rows 160 to 255 and columns 192 to 319. With four bytes a pixel, each row starts
        // 192 × 4 = 768 bytes in and copies 128 × 4 = 512 bytes.
        for (int y = 0; y < cut.height; ++y)
            std::copy_n(whole.row(160 + y) + 192 * 4, cut.width * 4, cut.row(y));
        // The same pixels are kept in two forms, because cjpeg is given the PPM and cwebp the PNG.
        PPMFile::write(cut.bytes, cut.width, cut.height, originals / "photo.ppm");
        PNGWriter::write(cut, originals / "photo.png");
    }

    // `tool` from beside the worker, run in the originals folder.
    void make(const std::string& tool, const std::string& arguments) {
        // Changing the folder first lets the arguments name their files without a path. The tool's
        // output is thrown away, so a failure shows only the command line.
        auto line = "cd '" + originals.path().string() + "' && '" + (helpers / tool).string() +
                    "' " + arguments + " >/dev/null 2>&1";
        // A fatal assertion leaves this function alone: the test is marked as failed, but its
        // caller goes on.
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }

    fs::path jpeg(int quality, const std::string& name, const std::string& options = "") {
        make("cjpeg",
             options + " -quality " + std::to_string(quality) + " -outfile " + name + " photo.ppm");
        return originals / name;
    }

    WorkerRequest request(const fs::path& input) const {
        return WorkerRequest::make(input.string(), scratch.path().string());
    }

    // Goes through the ladder in this process, where a refusal arrives as an exception. No
    // ready-made candidates are passed, so only the settings produce records.
    json report(const fs::path& input, const std::vector<long>& settings = {},
                const fs::path& helpersFolder = helpers) {
        return labLadder(Compressor(request(input), CompressorFlows::built(), helpersFolder),
                         settings, {});
    }

    // Runs the real worker program in the given lab form, as a person tuning the rules would.
    // The launcher lies outside the scratch folder, which the worker wants to hold nothing but
    // the request (and its log) when it starts. Returns the exit status.
    int launch(const fs::path& input, const std::vector<std::string>& arguments) {
        testing::writeFile(scratch / "request.json", request(input).encoded());
        std::string line = "exec '" + (helpers / "VeltrinWorker").string() + "'";
        for (const auto& argument : arguments)
            line += " '" + argument + "'";
        testing::writeScript(originals / "launch.sh", line);
        WorkerProcess supervisor;
        int status =
            supervisor.run(originals / "launch.sh", scratch / "request.json",
                           scratch / "result.json", scratch / "worker.log", WorkLimits::standard());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    WorkerResult serve(const fs::path& input, const std::vector<std::string>& arguments) {
        // An unexpected status prints the worker's log but does not stop the test, which then
        // tries to decode the result all the same.
        EXPECT_EQ(launch(input, arguments), 0) << testing::readFile(scratch / "worker.log");
        return WorkerResult::decoded(testing::readFile(scratch / "result.json"));
    }

    // The suffix is added to the whole result path, which gives result.json.ladder.json.
    std::string reportText() const { return testing::readFile(resultPath() + ".ladder.json"); }
    std::string resultPath() const { return (scratch / "result.json").string(); }

    testing::TemporaryFolder originals;
    testing::TemporaryFolder scratch;
};

// Shared by both lab forms: the report must carry the digests of exactly the two judges the
// quality rules name.
void expectPinnedJudges(const json& report) {
    EXPECT_EQ(report["judges"],
              json({{"butteraugli_code_sha256", ModernQualitySearch::judgeCodeSHA256()},
                    {"ssimulacra2_code_sha256", BalancedNext::ssimulacra2CodeSHA256()}}));
    EXPECT_EQ(report["schema"], 1);
}

TEST_F(LabLadder, LadderFormMeasuresEachSettingInOrder) {
    auto source = jpeg(95, "photo.jpg");
    auto result = serve(
        source, {"lab-ladder", (scratch / "request.json").string(), resultPath(), "90,,x,70"});
    EXPECT_EQ(result.outcome, Outcome::ready);
    EXPECT_EQ(result.message, "ladder");
    // Both sizes are zero because a ladder run chooses no copy; its figures are in the report.
    EXPECT_EQ(result.originalBytes, 0);
    EXPECT_EQ(result.resultBytes, 0);

    const auto text = reportText();
    const auto report = json::parse(text);
    // Parsing sorts the keys, and dumping is compact: the same text proves both.
    EXPECT_EQ(report.dump(), text);
    expectPinnedJudges(report);
    EXPECT_EQ(report["codec"], "jpeg");
    EXPECT_EQ(report["width"], 128);
    EXPECT_EQ(report["height"], 96);
    EXPECT_EQ(report["judged"], json::array());
    // The settings were "90,,x,70": the empty entry and the x fall away, and the two numbers keep
    // their order. The count has to be right before the loop indexes into the list.
    ASSERT_EQ(report["rungs"].size(), 2u);
    std::vector<double> scores;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& rung = report["rungs"][i];
        SCOPED_TRACE(rung.dump());
        // Seven of the nine keys are read below, and the count catches one that is added or lost
        // unnoticed.
        EXPECT_EQ(rung.size(), 9u);
        const long setting = i == 0 ? 90 : 70;
        EXPECT_EQ(rung["setting"], setting);
        const auto name = "rung-" + std::to_string(setting) + ".jpg";
        EXPECT_EQ(rung["file"], name);
        ASSERT_TRUE(fs::exists(scratch / name)) << "rung files stay for inspection";
        EXPECT_EQ(rung["bytes"], fileSize(scratch / name));
        // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits.
        EXPECT_EQ(rung["sha256"].get<std::string>().size(), 64u);
        EXPECT_GT(rung["butteraugli_max"].get<double>(), 0);
        // The score has to be a number before it is taken as one further down, because get would
        // throw on a null.
        ASSERT_TRUE(rung["ssimulacra2"].is_number()) << "the full-frame score";
        EXPECT_TRUE(rung["prediction_ssimulacra2"].is_number());
        scores.push_back(rung["ssimulacra2"].get<double>());
    }
    EXPECT_GT(scores[0], scores[1]) << "quality 90 must look better than 70";
    EXPECT_GT(report["rungs"][0]["bytes"], report["rungs"][1]["bytes"]);
}

TEST_F(LabLadder, JudgeFormScoresGivenFilesAndLeavesNoCopy) {
    auto source = jpeg(95, "photo.jpg");
    auto fine = jpeg(92, "fine.jpg");
    auto coarse = jpeg(30, "coarse.jpg");
    // The candidates lie outside the scratch folder, since files there would keep the worker from
    // starting.
    auto result = serve(source, {"lab-judge", (scratch / "request.json").string(), resultPath(),
                                 fine.string(), coarse.string()});
    EXPECT_EQ(result.outcome, Outcome::ready);
    EXPECT_EQ(result.message, "judged");

    const auto report = json::parse(reportText());
    expectPinnedJudges(report);
    EXPECT_EQ(report["rungs"], json::array());
    ASSERT_EQ(report["judged"].size(), 2u);
    EXPECT_EQ(report["judged"][0]["file"], fine.string());
    EXPECT_EQ(report["judged"][1]["file"], coarse.string());
    for (const auto& record : report["judged"]) {
        // A judged file has two keys fewer than a rung.
        EXPECT_EQ(record.size(), 7u);
        EXPECT_EQ(record["bytes"], fileSize(record["file"].get<std::string>()));
    }
    // The two measures run in opposite directions: a higher ssimulacra2 score is better, while
    // butteraugli gives a distance, where lower is better.
    EXPECT_GT(report["judged"][0]["ssimulacra2"], report["judged"][1]["ssimulacra2"]);
    EXPECT_LT(report["judged"][0]["butteraugli_max"], report["judged"][1]["butteraugli_max"]);
    for (const auto& entry : fs::directory_iterator(scratch.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("candidate"));
}

TEST_F(LabLadder, ReportDescribesTheStagedReference) {
    struct Case {
        const char* name;
        fs::path source;
        const char* codec;
        bool grayscale;
    } cases[] = {
        {"colour JPEG", jpeg(90, "colour.jpg"), "jpeg", false},
        {"gray JPEG", jpeg(90, "gray.jpg", "-grayscale"), "jpeg", true},
        {"WebP", originals / "photo.webp", "webp", false},
    };
    // The table above only names photo.webp, so it is enough that the file exists before the loop
    // opens it. The two JPEGs were already encoded while the table was being built.
    make("cwebp", "-quiet -q 80 photo.png -o photo.webp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both JPEG cases would use the same name for their working copy, so each case stages into
        // a folder of its own.
        testing::TemporaryFolder folder;
        auto job = Compressor(WorkerRequest::make(c.source.string(), folder.path().string()),
                              CompressorFlows::built(), helpers);
        // With no settings and no candidates the source is only staged and described, so no rung
        // is encoded.
        auto report = labLadder(job, {}, {});
        EXPECT_EQ(report["codec"], c.codec);
        EXPECT_EQ(report["grayscale"], c.grayscale);
        EXPECT_EQ(report["icc_embedded"], false);
        EXPECT_EQ(report["crops"].get<int>() >= 1, true);
        EXPECT_EQ(report["rungs"], json::array());
    }
}

TEST_F(LabLadder, RefusalsComeInOrder) {
    auto source = jpeg(90, "photo.jpg");
    // Judges are looked up only for a format that has a ladder, butteraugli first.
    testing::TemporaryFolder bare;
    // This folder lacks ssimulacra2. The PNG is still refused for its format, which shows that the
    // format is checked first; the JPEG below then gets as far as the missing judge.
    for (const char* tool : {"djpeg", "jpegtran", "butteraugli_main"})
        fs::copy_file(helpers / tool, bare / tool);
    try {
        report(originals / "photo.png", {}, bare.path());
        ADD_FAILURE() << "a PNG has no ladder";
    } catch (const VeltrinError& error) {
        EXPECT_STREQ(error.what(), "No Balanced-next ladder for this format.");
    }
    testing::TemporaryFolder other;
    try {
        labLadder(Compressor(WorkerRequest::make(source.string(), other.path().string()),
                             CompressorFlows::built(), bare.path()),
                  {90}, {});
        ADD_FAILURE() << "ssimulacra2 is missing";
    } catch (const VeltrinError& error) {
        EXPECT_STREQ(error.what(), "The pinned ssimulacra2 is unavailable.");
    }
}

// The lab prepares a source as the worker's image flow does, so it refuses what the worker
// refuses and measures nothing the worker would not.
TEST_F(LabLadder, RefusesWhatTheImageFlowRefuses) {
    const auto whole = testing::readFile(jpeg(95, "whole.jpg"));
    // The first two thirds still begin as a JPEG does, so the file is recognised as one and found
    // to be damaged only when its data runs out.
    testing::writeFile(originals / "cut.jpg", whole.substr(0, whole.size() * 2 / 3));
    try {
        report(originals / "cut.jpg", {90});
        ADD_FAILURE() << "a cut JPEG was measured";
    } catch (const VeltrinError& error) {
        EXPECT_EQ(error.what(), Refusals::damaged("JPEG"));
    }
}

// A failure inside a lab form is an answer and not a crash: the worker ends with status 0 and puts
// the sentence in a skipped result.
TEST_F(LabLadder, TheWorkerReportsFailuresAsSkipped) {
    auto result = serve(originals / "photo.png",
                        {"lab-ladder", (scratch / "request.json").string(), resultPath(), "80"});
    EXPECT_EQ(result.outcome, Outcome::skipped);
    EXPECT_EQ(result.message, "No Balanced-next ladder for this format.");
    EXPECT_FALSE(fs::exists(resultPath() + ".ladder.json"));

    // The first run left its working copy, which a second run in the folder must not reuse:
    // the worker does not start in a folder that holds more than the request.
    EXPECT_TRUE(fs::exists(scratch / "source-copy.png"));
    // The first run's result must go, or the last check could not tell whether the second run
    // wrote one.
    fs::remove(resultPath());
    EXPECT_EQ(launch(originals / "photo.png",
                     {"lab-judge", (scratch / "request.json").string(), resultPath(), "x.png"}),
              1);
    EXPECT_EQ(testing::readFile(scratch / "worker.log"), "Invalid scratch folder\n");
    EXPECT_FALSE(fs::exists(resultPath()));
}

}  // namespace
}  // namespace veltrin
