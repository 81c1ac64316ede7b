/*
 * Runs whole compression jobs over one-page PDFs built during the test and checks what each job
 * leaves behind. A test makes its PDF in `folder`, hands it to `job`, which empties `scratch`
 * before running the Compressor there, and then reads the outcome, the published PDF or the JSON
 * report. Since every job clears the folder, a report has to be read before the next job starts.
 * Environment variables held for a scope choose whether trial files stay and when the ladder
 * stops.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "VeltrinCore/pdf/PDFImageRules.h"
#include "VeltrinPlatform/files/FileContents.h"
#include "VeltrinWorker/job/Compressor.h"

namespace veltrin {
namespace {

namespace fs = std::filesystem;

const fs::path root = VELTRIN_TEST_ROOT;
constexpr const char* photograph = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// A fatal assertion returns from this function alone, so after a failed command the caller carries
// on with whatever files exist.
void run(std::vector<std::string> command) {
    ASSERT_TRUE(testing::runQuietly(command)) << command.front() << " " << command.back();
}

// The shell is needed for the pipes and the redirection. The process id in the file name keeps
// test programs running side by side from reading each other's output.
std::string output(const std::string& command) {
    const auto file = fs::temp_directory_path() / ("veltrin-ladder-" + std::to_string(::getpid()));
    EXPECT_TRUE(testing::runQuietly({"sh", "-c", command + " > " + file.string()}));
    auto text = testing::readFile(file);
    fs::remove(file);
    return text;
}

// The judge's first line is enough: `stod` reads the number at its start and throws if there is
// none.
double score(const std::string& judge, const fs::path& a, const fs::path& b) {
    return std::stod(output((root / "Helpers" / judge).string() + " " + a.string() + " " +
                            b.string() + " | head -n 1"));
}

// PDF jobs over photograph pages made in the test, with the shipped rules and tools.
class InPlaceLadderJob : public ::testing::Test {
  protected:
    // A 512 × 384 cut of the photograph stored by mozjpeg at `quality`, drawn at 150 dpi on a
    // page of its own, as a scanner or an office program places a photograph.
    fs::path photoPDF(int quality) {
        // PPM loses nothing, so `quality` alone decides how much the JPEG loses. The crop takes
        // 512 columns from 0 and 384 rows from 64, that is rows 64 to 447.
        const auto ppm = folder / "cut.ppm";
        run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", photograph, "-vf",
             "crop=512:384:0:64", ppm.string()});
        const auto jpeg = folder / "photo.jpg";
        run({(root / "Helpers" / "cjpeg").string(), "-quality", std::to_string(quality), "-outfile",
             jpeg.string(), ppm.string()});
        const auto pdf = folder / "photo.pdf";
        // img2pdf embeds the JPEG data as it is. At 150 dpi the page measures 512 / 150 × 72 =
        // 245.76 points by 184.32.
        run({"img2pdf", "--imgsize", "150dpi", jpeg.string(), "-o", pdf.string()});
        return pdf;
    }

    WorkerResult job(const fs::path& pdf) {
        // Files of an earlier job would otherwise be taken for this one's. The PDF itself lies in
        // `folder` and survives.
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            fs::remove_all(entry.path());
        return Compressor(WorkerRequest::make(pdf.string(), scratch.path().string()),
                          CompressorFlows::built(), root / "Helpers")
            .run();
    }

    nlohmann::json report() {
        return nlohmann::json::parse(testing::readFile(scratch / "pdf-image-report.json"));
    }

    std::vector<std::string> ladderFiles() {
        std::vector<std::string> names;
        for (const auto& name : testing::namesIn(scratch.path())) {
            for (const auto* prefix : {"ladder-source-", "ladder-pixels-", "ladder-probe-",
                                       "ladder-ladder-", "judge-", "pdf-inplace-attempt-"}) {
                // `rfind` from position 0 can match only at the start of the name. No prefix
                // listed begins another, so a name is added once at most.
                if (name.rfind(prefix, 0) == 0)
                    names.push_back(name);
            }
        }
        return names;
    }

    testing::TemporaryFolder folder;
    testing::TemporaryFolder scratch;
    // The worker's clean-up keeps the image report only with the scratch kept.
    testing::ScopedVariable keep{"VELTRIN_KEEP_SCRATCH", "1"};
};

TEST_F(InPlaceLadderJob, AHeavyPhotographIsReplacedInPlaceWithinTheJudgesLimits) {
    // With the fixture's setting taken back the clean-up runs, which the check for left-over files
    // depends on.
    keep.set(std::nullopt);
    const auto pdf = photoPDF(98);
    const auto result = job(pdf);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_LT(result.resultBytes, result.originalBytes);
    EXPECT_EQ(ladderFiles(), std::vector<std::string>{});

    const auto published = scratch / "result.pdf";
    const auto listed = [](const fs::path& file) {
        // `tail` drops the two heading lines of the table. Only size and encoding are kept, as a
        // replacement may change other columns, such as the stored size.
        std::istringstream lines(output("pdfimages -list " + file.string() + " | tail -n +3"));
        std::vector<std::string> images;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string page, number, type, width, height, colour, components, bpc, encoding;
            words >> page >> number >> type >> width >> height >> colour >> components >> bpc >>
                encoding;
            images.push_back(width + "x" + height + " " + encoding);
        }
        return images;
    };
    EXPECT_EQ(listed(published), listed(pdf));
    // Fixes the expected row itself, since two empty lists would also be equal.
    EXPECT_EQ(listed(published), std::vector<std::string>{"512x384 jpeg"});

    const auto rules = PDFImageRules::load(root / "Helpers" / "VeltrinWorker", contentsOf);
    ASSERT_TRUE(rules);
    // Rendering at the page's own 150 dpi gives about one pixel for each pixel of the image.
    run({"pdftoppm", "-r", "150", "-singlefile", pdf.string(), (folder / "before").string()});
    run({"pdftoppm", "-r", "150", "-singlefile", published.string(), (folder / "after").string()});
    const auto before = folder / "before.ppm";
    const auto after = folder / "after.ppm";
    // Butteraugli measures a distance, so lower is better, while a higher ssimulacra2 is better.
    // Each limit is loosened a little because whole rendered pages are compared here.
    EXPECT_LE(score("butteraugli_main", before, after), rules->butteraugliMax + 0.1);
    EXPECT_GE(score("ssimulacra2", before, after), rules->ssimulacra2Floor - 1);
}

TEST_F(InPlaceLadderJob, ReportsTheReplacementAndKeepsTheFinalAttemptsWhenAsked) {
    ASSERT_EQ(job(photoPDF(98)).outcome, Outcome::ready);
    const auto written = report();
    EXPECT_EQ(written["candidates"], 1);
    EXPECT_EQ(written["searched"], 1);
    EXPECT_EQ(written["replaced"], 1) << written.dump(2);
    EXPECT_EQ(written["published"], true);
    const auto verdict = written["verdicts"].front().get<std::string>();
    EXPECT_EQ(verdict, "pdf-inplace.pdf: accepted");
    EXPECT_TRUE(fs::exists(scratch / "pdf-inplace-attempt-0.pdf"));
}

TEST_F(InPlaceLadderJob, StopsForDiskAndTimeAndTheJobEndsWithoutIt) {
    const auto pdf = photoPDF(98);
    {
        testing::ScopedVariable cap("VELTRIN_PDF_IMAGE_SCRATCH_CAP", "0");
        const auto result = job(pdf);
        // Running out of disk ends the ladder but must not fail the job.
        EXPECT_NE(result.outcome, Outcome::failed) << result.message;
        const auto written = report();
        EXPECT_EQ(written["diskStopped"], true);
        EXPECT_EQ(written["replaced"], 0);
        EXPECT_EQ(written["rows"][0]["note"], "no disk left for the ladder");
    }
    // The cap went out of scope with the block above, so this job can stop only for time. It stops
    // before any row is written, unlike the disk case.
    testing::ScopedVariable late("VELTRIN_PDF_IMAGE_LATEST_START", "0");
    job(pdf);
    const auto written = report();
    EXPECT_EQ(written["stopped"], "no time left to read the file's content");
    EXPECT_FALSE(written.contains("rows"));
}

TEST_F(InPlaceLadderJob, APNGPageHasNoImageTheLadderMayTouch) {
    const auto png = folder / "page.png";
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", photograph, "-vf",
         "crop=128:96:0:0", png.string()});
    const auto pdf = folder / "png.pdf";
    run({"img2pdf", png.string(), "-o", pdf.string()});
    job(pdf);
    // Comparing the whole object also proves that no other key was written.
    EXPECT_EQ(report(), (nlohmann::json{{"candidates", 0},
                                        {"stopped", "no JPEG image the ladder may touch"}}));
}

}  // namespace
}  // namespace veltrin
