#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/pdf/InspectedPDF.h"
#include "VeltrinWorker/pdf/PDFCopyChecks.h"
#include "VeltrinWorker/pdf/ladder/InPlaceLadder.h"
#include "VeltrinWorker/pdf/ladder/LadderPreparation.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path helpers = VELTRIN_TEST_ROOT "/Helpers";
constexpr const char* photograph = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png";

void run(std::vector<std::string> command) {
    ASSERT_TRUE(testing::runQuietly(command)) << command.front() << " " << command.back();
}

// Lenient limits, so that a small test photograph finds a passing rung quickly.
PDFImageRules::Rules lenientRules() {
    return {1, {40, 55, 70, 85}, 80, 3.5, {150}, 8, 64, 40'000'000, 36, 2000, 2, true, {}};
}

// One-page PDFs made in the test from a cut of a photograph, and ladders over them.
class InPlaceLadderRun : public ::testing::Test {
  protected:
    // `name`.<extension> made by ffmpeg from a 300 × 200 cut of the photograph with `options`.
    fs::path cut(const std::string& name, std::vector<std::string> options = {}) {
        const auto file = folder / name;
        std::vector<std::string> command{"ffmpeg",   "-nostdin", "-loglevel",
                                         "error",    "-y",       "-i",
                                         photograph, "-vf",      "crop=300:200:20:30"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(file.string());
        run(command);
        return file;
    }

    fs::path pdfOf(const fs::path& image) {
        const auto pdf = fs::path(image).replace_extension(".pdf");
        run({"img2pdf", image.string(), "-o", pdf.string()});
        return pdf;
    }

    // The cut stored as ffmpeg's JPEG of `quality` (1 is the heaviest).
    fs::path photoPDF(int quality) {
        return pdfOf(cut("photo.jpg", {"-q:v", std::to_string(quality)}));
    }

    // The cut stored as cjpegli's own JPEG of quality 30.
    fs::path lightPDF() {
        const auto jpeg = folder / "light.jpg";
        run({(helpers / "cjpegli").string(), cut("cut.png").string(), jpeg.string(), "--quiet",
             "-q", "30"});
        return pdfOf(jpeg);
    }

    // A job over a working copy of `pdf` in a fresh scratch folder, and its inspection.
    void open(const fs::path& pdf) {
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            fs::remove_all(entry.path());
        fs::copy_file(pdf, scratch / "source-copy.pdf");
        job.emplace(WorkerRequest::make(pdf.string(), scratch.path().string()), settings, helpers);
        inspection.emplace(InspectedPDF::of(*job));
        const auto tools = InPlaceLadder::tools(*job);
        ASSERT_TRUE(tools);
        ladder.emplace(*job, rules, inspection->objects(), inspection->pages, *tools);
    }

    std::optional<InPlaceLadder::Outcome> ladderRun() {
        return ladder->run(job->input(), settings.pdfImageEvidence);
    }

    // Files of the scratch folder whose names begin with one of the prefixes.
    std::vector<std::string> leftOver(std::vector<std::string> prefixes) {
        std::vector<std::string> names;
        for (const auto& name : testing::namesIn(scratch.path())) {
            for (const auto& prefix : prefixes) {
                if (name.rfind(prefix, 0) == 0)
                    names.push_back(name);
            }
        }
        return names;
    }

    testing::TemporaryFolder folder;
    testing::TemporaryFolder scratch;
    WorkerSettings settings;
    PDFImageRules::Rules rules = lenientRules();
    std::optional<JobContext> job;
    std::optional<InspectedPDF> inspection;
    std::optional<InPlaceLadder> ladder;
};

TEST_F(InPlaceLadderRun, PreparesTheOnePhotographOfAPage) {
    open(photoPDF(2));
    auto report = nlohmann::json::object();
    const auto items = LadderPreparation::prepare(*ladder, report);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].candidate.width, 300);
    EXPECT_EQ(items[0].placements.size(), 1U);
    EXPECT_EQ(items[0].source, scratch / "ladder-source-0.jpg");
    EXPECT_EQ(report["images"], 1);
    EXPECT_EQ(report["candidates"], 1);
    EXPECT_EQ(report["contentStreams"], 1);
    EXPECT_EQ(report["walkProblems"], nlohmann::json::array());
    EXPECT_EQ(report["searched"], 1);
    EXPECT_EQ(leftOver({"ladder-content"}), std::vector<std::string>{});
}

TEST_F(InPlaceLadderRun, ReplacesAHeavyPhotographByTheSmallestRungTheJudgesAccept) {
    const auto pdf = photoPDF(1);
    open(pdf);
    const auto outcome = ladderRun();
    ASSERT_TRUE(outcome) << ladder->report().dump(2);
    const auto& report = outcome->report;
    EXPECT_EQ(outcome->file, scratch / "pdf-inplace.pdf");
    EXPECT_LT(fs::file_size(outcome->file), fs::file_size(pdf));
    EXPECT_EQ(report["replaced"], 1);
    EXPECT_EQ(report["diskStopped"], false);
    ASSERT_EQ(report["rows"].size(), 1U);
    const auto& row = report["rows"][0];
    EXPECT_TRUE(row.contains("q")) << row.dump(2);
    EXPECT_LE(row["probe"]["butteraugli"].get<double>(), rules.butteraugliMax);
    EXPECT_GE(row["probe"]["ssimulacra2"].get<double>(), rules.ssimulacra2Floor);
    ASSERT_EQ(outcome->replacements.size(), 1U);
    EXPECT_EQ(outcome->replacements.begin()->first, row["ref"]);
    EXPECT_EQ(leftOver({"ladder-", "judge-", "pdf-inplace-attempt"}), std::vector<std::string>{});

    // The copy proves against the original with exactly the declared replacement.
    const auto source = PDFCopyChecks::pdfSemanticGraph(*job, job->input(), "source-proof", {});
    const auto copy = PDFCopyChecks::pdfSemanticGraph(*job, outcome->file, "candidate-proof", {});
    EXPECT_EQ(source.mismatch(copy, outcome->replacements), std::nullopt);
    EXPECT_TRUE(source.mismatch(copy));
}

TEST_F(InPlaceLadderRun, KeepsTheTrialFilesWhenAskedTo) {
    settings.keepScratch = true;
    open(photoPDF(1));
    ASSERT_TRUE(ladderRun());
    EXPECT_EQ(leftOver({"pdf-inplace-attempt-"}),
              std::vector<std::string>{"pdf-inplace-attempt-0.pdf"});
    EXPECT_EQ(leftOver({"ladder-probe-1.pdf"}), std::vector<std::string>{"ladder-probe-1.pdf"});
}

TEST_F(InPlaceLadderRun, StopsWithoutDiskOrTime) {
    settings.pdfImageScratchCap = 0;
    open(photoPDF(1));
    EXPECT_FALSE(ladderRun());
    auto report = ladder->report();
    EXPECT_EQ(report["diskStopped"], true);
    EXPECT_EQ(report["replaced"], 0);
    EXPECT_EQ(report["rounds"], nlohmann::json::array());
    EXPECT_EQ(report["rows"][0]["note"], "no disk left for the ladder");
    EXPECT_EQ(leftOver({"ladder-"}), std::vector<std::string>{});

    settings = {};
    settings.pdfImageLatestStart = 0;
    open(photoPDF(1));
    EXPECT_FALSE(ladderRun());
    report = ladder->report();
    EXPECT_EQ(report["stopped"], "no time left to read the file's content");
    EXPECT_FALSE(report.contains("rows"));
    EXPECT_FALSE(report.contains("rounds"));
}

TEST_F(InPlaceLadderRun, APhotographNoRungMakesLighterStaysAsItIs) {
    rules.ladder = {97, 99};
    open(lightPDF());
    EXPECT_FALSE(ladderRun());
    const auto& report = ladder->report();
    EXPECT_EQ(report["replaced"], 0);
    EXPECT_EQ(report["rows"][0]["probes"], nlohmann::json({99, 97}));
    EXPECT_FALSE(report["rows"][0].contains("q"));
    EXPECT_EQ(report["rounds"], nlohmann::json::array());
}

TEST_F(InPlaceLadderRun, APNGPageHasNoCandidate) {
    open(pdfOf(cut("page.png")));
    EXPECT_FALSE(ladderRun());
    EXPECT_EQ(ladder->report()["candidates"], 0);
    EXPECT_EQ(ladder->report()["searched"], 0);
}

}  // namespace
}  // namespace veltrin
