#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "PDFDocuments.h"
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
    // `name`.<extension> made by ffmpeg from a 300 × 200 cut of the photograph with `options`,
    // the cut's corner `shift` pixels further right and down with each step.
    fs::path cut(const std::string& name, std::vector<std::string> options = {}, int shift = 0) {
        const auto file = folder / name;
        const auto crop = "crop=300:200:" + std::to_string(20 + 30 * shift) + ":" +
                          std::to_string(30 + 20 * shift);
        std::vector<std::string> command{"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                         "-i",     photograph, "-vf",       crop};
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

    // One page drawing heavy JPEGs of distinct cuts, the n-th at `places[n]` (x, y, width and
    // height in points).
    fs::path pageOfPhotos(const std::vector<std::array<int, 4>>& places) {
        std::string resources, content;
        std::vector<std::string> images;
        for (std::size_t n = 0; n < places.size(); ++n) {
            const auto name = "/Im" + std::to_string(n);
            const auto jpeg = testing::readFile(
                cut("photo-" + std::to_string(n) + ".jpg", {"-q:v", "1"}, static_cast<int>(n)));
            resources += name + " " + std::to_string(5 + n) + " 0 R ";
            const auto& [x, y, width, height] = places[n];
            content += "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " " +
                       std::to_string(x) + " " + std::to_string(y) + " cm " + name + " Do Q\n";
            images.push_back(
                "<< /Type /XObject /Subtype /Image /Width 300 /Height 200 "
                "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
                "/Length " +
                std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
        }
        const auto pdf = folder / "photos.pdf";
        testing::writeFile(
            pdf, testing::onePagePDF("/Resources << /XObject << " + resources + ">> >>", content,
                                     images));
        return pdf;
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
        auto tools = InPlaceLadder::tools(*job);
        ASSERT_TRUE(tools);
        if (failEachFinalDocumentsOwnImage)
            tools->ssimulacra2 = failingInItsOwnFinalDocument(tools->ssimulacra2);
        ladder.emplace(*job, rules, inspection->objects(), inspection->pages, *tools);
    }

    // ssimulacra2 as it is, but giving 0 to the image of index a in the final document of
    // attempt a, for a of 0, 1 and 2, told by the copy of each attempt kept beside it.
    fs::path failingInItsOwnFinalDocument(const fs::path& judge) {
        const auto script = folder / "ssimulacra2";
        testing::writeFile(script,
                           "#!/bin/sh\n"
                           "for candidate; do :; done\n"
                           "for a in 0 1 2; do\n"
                           "  if [ -e \"$(dirname \"$candidate\")/pdf-inplace-attempt-$a.pdf\" ]\n"
                           "  then attempt=$a; fi\n"
                           "done\n"
                           "case \"$candidate\" in\n"
                           "  */judge-ladder-pixels-$attempt-*) echo 0; exit 0;;\n"
                           "esac\n"
                           "exec '" +
                               judge.string() + "' \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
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
    bool failEachFinalDocumentsOwnImage = false;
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

// A replaced image is judged again in the final document where another replaced image is drawn
// over it; one drawn apart is not, unless the run is asked for evidence.
TEST_F(InPlaceLadderRun, TheFinalDocumentJudgesAgainWhatOverlapsOrEverythingForEvidence) {
    const auto pdf = pageOfPhotos({{50, 50, 150, 100}, {120, 90, 150, 100}, {350, 550, 150, 100}});
    for (const bool evidence : {false, true}) {
        SCOPED_TRACE(evidence ? "evidence" : "no evidence");
        settings.pdfImageEvidence = evidence;
        open(pdf);
        const auto outcome = ladderRun();
        ASSERT_TRUE(outcome) << ladder->report().dump(2);
        std::vector<bool> judgedAgain;
        for (const auto& row : outcome->report["rows"])
            judgedAgain.push_back(row.contains("final"));
        EXPECT_EQ(judgedAgain, (std::vector<bool>{true, true, evidence}))
            << outcome->report.dump(2);
    }
}

// An image that fails in the final document is dropped and the document written again without
// it, three documents at most: here each drops one of four images, and the fourth is not
// written alone.
TEST_F(InPlaceLadderRun, GivesUpAfterThreeFinalDocumentsThatEachDropAnImage) {
    settings.pdfImageEvidence = true;
    settings.keepScratch = true;
    failEachFinalDocumentsOwnImage = true;
    open(pageOfPhotos(
        {{50, 50, 150, 100}, {350, 50, 150, 100}, {50, 550, 150, 100}, {350, 550, 150, 100}}));
    EXPECT_FALSE(ladderRun());
    const auto& report = ladder->report();
    ASSERT_EQ(report["rows"].size(), 4U) << report.dump(2);
    const auto& rows = report["rows"];
    EXPECT_EQ(report["droppedAtFinal"],
              nlohmann::json({rows[0]["ref"], rows[1]["ref"], rows[2]["ref"]}))
        << report.dump(2);
    EXPECT_EQ(report["replaced"], 0);
    EXPECT_EQ(leftOver({"pdf-inplace"}),
              (std::vector<std::string>{"pdf-inplace-attempt-0.pdf", "pdf-inplace-attempt-1.pdf",
                                        "pdf-inplace-attempt-2.pdf"}));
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
