#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "TestSupport.h"
#include "VeltrinCore/base/SHA256.h"
#include "VeltrinPlatform/files/ProgressFile.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/pdf/PDFJob.h"

namespace veltrin {
namespace {

const std::filesystem::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// A failed assertion returns from this helper alone, so the caller carries on after the failure is
// recorded.
void run(std::vector<std::string> command) {
    ASSERT_TRUE(testing::runQuietly(command)) << command.front() << " " << command.back();
}

// A ladder that swaps the document's one JPEG for a lighter one, declaring the swap or not.
class SwappingLadder : public InPlaceImageLadder {
  public:
    SwappingLadder(const InPlaceLadderInputs& inputs, std::string jpeg, bool declared, bool fails)
        : inputs_(inputs), jpeg_(std::move(jpeg)), declared_(declared), fails_(fails) {}

    // Progress is reported and read back before the failure branch, so a throwing ladder has still
    // reported 0.5 but has written no PDF.
    std::optional<InPlaceLadderOutcome> run(const std::filesystem::path& original, bool) override {
        inputs_.progress(0.5);
        progressSeen = ProgressFile::read(inputs_.job.scratch());
        if (fails_)
            throw std::runtime_error("encoder died");
        QPDF pdf;
        pdf.processFile(original.c_str());
        InPlaceLadderOutcome outcome{
            inputs_.job.scratch() / "pdf-inplace.pdf", {}, {{"rounds", 1}}};
        for (auto& object : pdf.getAllObjects()) {
            if (!object.isStream() ||
                !object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
                continue;
            // Only the data and filter change; the dictionary keeps its width and height, so the
            // new JPEG must have the same pixel size as the old one.
            object.replaceStreamData(jpeg_, QPDFObjectHandle::newName("/DCTDecode"),
                                     QPDFObjectHandle::newNull());
            // The key is the object's reference in the original, such as "5 0 R", and the value is
            // the SHA-256 of the new stream's bytes.
            if (declared_)
                outcome.replacements[object.getObjGen().unparse(' ') + " R"] = {
                    sha256Hex({reinterpret_cast<const std::uint8_t*>(jpeg_.data()), jpeg_.size()})};
        }
        QPDFWriter writer(pdf, outcome.file.c_str());
        writer.write();
        return outcome;
    }

    // Zero rounds, against one in the outcome, lets a test tell which of the two reports was
    // written.
    nlohmann::json report() const override { return {{"rounds", 0}}; }
    bool stoppedByTime() const override { return false; }

    // Static because the job owns the ladder, which is gone when the test looks; the value also
    // outlives each test.
    inline static std::optional<double> progressSeen;

  private:
    InPlaceLadderInputs inputs_;
    std::string jpeg_;
    bool declared_;
    bool fails_;
};

// A photograph page stored as JPEG, and a job over it whose ladder the test chooses.
class InPlaceLadderStep : public ::testing::Test {
  protected:
    InPlaceLadderStep() {
        const auto source = folder / "source.jpg";
        const auto lighter = folder / "lighter.jpg";
        // On ffmpeg's scale a higher number means coarser quality, so 20 gives the lighter file of
        // the same 256 by 192 frame.
        for (const auto& [jpeg, quality] : {std::pair(source, "2"), std::pair(lighter, "20")})
            run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=256x192", "-frames:v", "1", "-q:v", quality, jpeg.string()});
        run({"img2pdf", source.string(), "-o", document.string()});
        lighterJPEG = testing::readFile(lighter);
    }

    WorkerResult job(bool declared, bool fails = false) {
        const auto request = WorkerRequest::make(document.string(), scratch.path().string(),
                                                 std::nullopt, std::nullopt);
        JobContext context(request, WorkerSettings{}, helpers);
        std::filesystem::copy_file(document, context.input());
        const auto jpeg = lighterJPEG;
        const auto product =
            PDFJob(context, [&](const InPlaceLadderInputs& inputs) {
                return std::make_unique<SwappingLadder>(inputs, jpeg, declared, fails);
            }).run();
        WorkerResult result;
        // A product that is the job's own input means no copy was chosen.
        result.outcome = product.file == context.input() ? Outcome::unchanged : Outcome::ready;
        return result;
    }

    nlohmann::json imageReport() const {
        return nlohmann::json::parse(testing::readFile(scratch / "pdf-image-report.json"));
    }

    testing::TemporaryFolder folder;
    testing::TemporaryFolder scratch;
    std::filesystem::path document = folder / "photo.pdf";
    std::string lighterJPEG;
};

TEST_F(InPlaceLadderStep, PublishesADeclaredSwapThatTheGraphProofAccepts) {
    EXPECT_EQ(job(true).outcome, Outcome::ready);
    const auto report = imageReport();
    EXPECT_EQ(report["published"], true);
    EXPECT_EQ(report["rounds"], 1);
    EXPECT_EQ(report["verdicts"][0], "pdf-inplace.pdf: accepted");
    EXPECT_EQ(report["publishedBytes"], std::filesystem::file_size(scratch / "result.pdf"));
    // Half the ladder step: its band runs from 0.10 to 0.65 when the ladder applies.
    ASSERT_TRUE(SwappingLadder::progressSeen);
    // 0.10 + 0.5 × (0.65 − 0.10) = 0.375.
    EXPECT_NEAR(*SwappingLadder::progressSeen, 0.375, 1e-9);
}

// The swap is the same as in the accepted case; only the replacements map is empty.
TEST_F(InPlaceLadderStep, RefusesASwapItWasNotTold) {
    job(false);
    const auto report = imageReport();
    EXPECT_EQ(report["published"], false);
    const std::string verdict = report["verdicts"][0];
    EXPECT_EQ(verdict.rfind("pdf-inplace.pdf: the graph proof did not match at ", 0), 0u)
        << verdict;
}

// Whole-object equality also shows that no verdicts or published entry were added.
TEST_F(InPlaceLadderStep, WritesTheLaddersOwnReportWhenItFails) {
    job(true, true);
    EXPECT_EQ(imageReport(), nlohmann::json({{"rounds", 0}}));
}

}  // namespace
}  // namespace veltrin
