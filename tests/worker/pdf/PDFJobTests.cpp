#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdint>

#include "Photographs.h"
#include "TestSupport.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/SearchBudget.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinMedia/image/PNGWriter.h"
#include "VeltrinMedia/pdf/PDFLossyWriter.h"
#include "VeltrinPlatform/processes/PosixProcessRunner.h"
#include "VeltrinWorker/job/Compressor.h"
#include "VeltrinWorker/job/JobContext.h"
#include "VeltrinWorker/pdf/PDFJob.h"

namespace veltrin {
namespace {

const std::filesystem::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// The longer side of a PNG, from its header.
std::uint32_t longSideOf(const std::string& png) {
    auto at = [&](std::size_t offset) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<std::uint8_t>(png.at(offset + i));
        return value;
    };
    return std::max(at(16), at(20));
}

void run(std::vector<std::string> command) {
    ASSERT_TRUE(testing::runQuietly(command)) << command.front() << " " << command.back();
}

// PDFs made in the test from one small picture page, and PDF jobs over them.
class PDFJob : public ::testing::Test {
  protected:
    PDFJob() {
        const auto png = folder / "page.png";
        run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=96x64", "-frames:v", "1", png.string()});
        run({"img2pdf", png.string(), "-o", page.string()});
    }

    // `page` rewritten by qpdf with the given options.
    std::filesystem::path rewritten(const std::string& name, std::vector<std::string> options) {
        const auto pdf = folder / name;
        std::vector<std::string> command{"qpdf", "--warning-exit-0"};
        command.insert(command.end(), options.begin(), options.end());
        if (std::find(options.begin(), options.end(), "--empty") == options.end())
            command.push_back(page.string());
        command.push_back(pdf.string());
        run(command);
        return pdf;
    }

    // A one-page document with `catalogueEntries` in its catalogue, repaired by qpdf.
    std::filesystem::path handMade(const std::string& name, const std::string& catalogueEntries) {
        const auto raw = folder / (name + ".raw");
        testing::writeFile(raw, "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R " +
                                    catalogueEntries +
                                    " >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 "
                                    ">> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox "
                                    "[0 0 200 100] >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
        const auto pdf = folder / name;
        run({"qpdf", "--warning-exit-0", raw.string(), pdf.string()});
        return pdf;
    }

    // A one-page document with `treeEntries` in its page tree and `pageEntries` in its page
    // (its boxes), repaired by qpdf.
    std::filesystem::path boxed(const std::string& name, const std::string& treeEntries,
                                const std::string& pageEntries) {
        const auto raw = folder / (name + ".raw");
        testing::writeFile(raw,
                           "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 " +
                               treeEntries + " >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R " +
                               pageEntries + " >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
        const auto pdf = folder / name;
        run({"qpdf", "--warning-exit-0", raw.string(), pdf.string()});
        return pdf;
    }

    // A two-page drawing whose pages share Illustrator editing data with a private stream.
    std::filesystem::path illustratorDrawing() {
        std::string data;
        for (int n = 0; n < 4000; ++n)
            data += static_cast<char>('A' + (n * 7919 + n / 13) % 26);
        const auto page = [](int n) {
            return std::to_string(n) +
                   " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /PieceInfo << "
                   "/Illustrator 5 0 R >> >> endobj\n";
        };
        const auto raw = folder / "drawing.raw";
        testing::writeFile(raw,
                           "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                           "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n" +
                               page(3) + page(4) +
                               "5 0 obj << /LastModified (D:20240101) /Private 6 0 R >> endobj\n"
                               "6 0 obj << /AIPDFPrivateData1 7 0 R /NumBlock 1 >> endobj\n"
                               "7 0 obj << /Length " +
                               std::to_string(data.size()) + " >> stream\n" + data +
                               "\nendstream endobj\ntrailer << /Root 1 0 R /Size 8 >>\n%%EOF\n");
        const auto pdf = folder / "drawing.pdf";
        run({"qpdf", "--warning-exit-0", raw.string(), pdf.string()});
        return pdf;
    }

    // A page of `pixels` as img2pdf stores it (Flate), written as tightly as qpdf's lossless
    // rewrite can, so only a lossy copy can be smaller: a scanned page.
    std::filesystem::path scanned(const std::string& name, const PixelBuffer& pixels) {
        const auto png = folder / (name + ".png");
        const auto loose = folder / (name + ".loose");
        PNGWriter::write(pixels, png);
        run({"img2pdf", png.string(), "-o", loose.string()});
        const auto pdf = folder / name;
        run({"qpdf", "--warning-exit-0", "--recompress-flate", "--compression-level=9",
             "--object-streams=generate", loose.string(), pdf.string()});
        return pdf;
    }

    // `pdf` with a link on its first page to that page: a document kept in place.
    std::filesystem::path withInternalLink(const std::filesystem::path& pdf) {
        QPDF document;
        document.processFile(pdf.c_str());
        auto page = QPDFPageDocumentHelper(document).getAllPages().at(0).getObjectHandle();
        auto link = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [0 0 40 40] >>");
        link.replaceKey("/Dest",
                        QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")}));
        page.replaceKey("/Annots", QPDFObjectHandle::newArray({document.makeIndirectObject(link)}));
        const auto linked = folder / ("linked-" + pdf.filename().string());
        QPDFWriter writer(document, linked.c_str());
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        return linked;
    }

    // The PDF flow itself over `pdf`, its tools run by `runner` and its lossy rewrite `lossy`.
    FlowProduct flow(const std::filesystem::path& pdf, ProcessRunner& runner,
                     veltrin::PDFJob::LossyRewrite lossy = PDFLossyWriter::write) {
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            std::filesystem::remove_all(entry.path());
        const auto request =
            WorkerRequest::make(pdf.string(), scratch.path().string(), std::nullopt, std::nullopt);
        JobContext context(request, WorkerSettings{}, helpers, systemClock(), runner);
        std::filesystem::copy_file(pdf, context.input());
        return veltrin::PDFJob(context, builtInPlaceLadder(), std::move(lossy)).run();
    }

    // Each job starts in an empty scratch folder.
    WorkerResult job(const std::filesystem::path& pdf,
                     std::optional<bool> preserveEditingData = std::nullopt) {
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            std::filesystem::remove_all(entry.path());
        return Compressor(WorkerRequest::make(pdf.string(), scratch.path().string(), std::nullopt,
                                              preserveEditingData),
                          CompressorFlows::built(), helpers)
            .run();
    }

    testing::TemporaryFolder folder;
    testing::TemporaryFolder scratch;
    std::filesystem::path page = folder / "page.pdf";
};

TEST_F(PDFJob, RefusesWhatACopyCouldBreakAndLeavesTheOriginalAsItWas) {
    std::vector<std::string> manyPages{"--empty", "--pages"};
    for (int n = 0; n < 101; ++n)
        manyPages.push_back(page.string());
    manyPages.push_back("--");
    // A number of 401 digits, which reads as infinity.
    const auto huge = "1" + std::string(400, '0') + ".0";
    struct Case {
        const char* name;
        std::filesystem::path pdf;
        std::string sentence;
    } cases[] = {
        {"owner restrictions",
         rewritten("restricted.pdf", {"--encrypt", "", "owner", "256", "--print=none", "--"}),
         Refusals::sentence(Refusals::PDFFeature::protection)},
        {"user password", rewritten("password.pdf", {"--encrypt", "user", "owner", "256", "--"}),
         Refusals::pdfLockedOrDamaged},
        {"101 pages", rewritten("many.pdf", manyPages), Refusals::pdfTooManyPages(101)},
        {"JavaScript on opening",
         handMade("script.pdf", "/OpenAction << /S /JavaScript /JS (app.alert\\(1\\)) >>"),
         Refusals::sentence(Refusals::PDFFeature::automaticActions)},
        {"truncated", rewritten("cut.pdf", {}), Refusals::pdfLockedOrDamaged},
        {"a page over 200 inches wide", boxed("wide.pdf", "", "/MediaBox [0 0 14401 100]"),
         Refusals::pdfPageTooLarge},
        {"a page over 200 inches tall by the box above its unreadable one",
         boxed("tall.pdf", "/MediaBox [0 0 100 14401]", "/MediaBox (A4) /CropBox [0 0 9 9]"),
         Refusals::pdfPageTooLarge},
        {"a page wider than a double holds",
         boxed("infinite.pdf", "", "/MediaBox [0 0 " + huge + " 792]"),
         Refusals::pdfLockedOrDamaged},
        {"a page between two corners a double cannot hold",
         boxed("undefined.pdf", "", "/MediaBox [" + huge + " 0 " + huge + " 792]"),
         Refusals::pdfLockedOrDamaged},
    };
    std::filesystem::resize_file(cases[4].pdf, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = testing::readFile(c.pdf);
        EXPECT_EQ(testing::sentenceOf([&] { job(c.pdf); }), c.sentence);
        EXPECT_EQ(testing::readFile(c.pdf), before);
    }
}

// A page box that is no rectangle is passed over as poppler passes it over when it draws the
// page (the media box for the nearest box above it, else US Letter; the others for the crop
// box, then the media box), so the page is no page over 200 inches: its job goes on.
TEST_F(PDFJob, ReadsAPageWhoseBoxesAreNoRectanglesAsItIsDrawn) {
    struct Case {
        const char* name;
        std::filesystem::path pdf;
    } cases[] = {
        {"no media box of its own or inherited", boxed("boxless.pdf", "", "")},
        {"a media box of three numbers", boxed("short.pdf", "", "/MediaBox [0 0 612]")},
        {"a media box that is a string below a readable one",
         boxed("named.pdf", "/MediaBox [0 0 200 100]", "/MediaBox (A4)")},
        {"a crop box that is a string",
         boxed("crop.pdf", "", "/MediaBox [0 0 200 100] /CropBox (A4)")},
        {"a bleed box of three numbers",
         boxed("bleed.pdf", "", "/MediaBox [0 0 200 100] /BleedBox [0 0 30]")},
        {"a trim box that is a string",
         boxed("trim.pdf", "", "/MediaBox [0 0 200 100] /TrimBox (A4)")},
        {"an art box of three numbers",
         boxed("art.pdf", "", "/MediaBox [0 0 200 100] /ArtBox [0 0 30]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = testing::readFile(c.pdf);
        EXPECT_EQ(testing::sentenceOf([&] { job(c.pdf); }), "");
        EXPECT_EQ(testing::readFile(c.pdf), before);
    }
}

TEST_F(PDFJob, AnswersDamagedDocumentsWithASentence) {
    const auto whole = testing::readFile(page);
    std::vector<std::string> damaged;
    for (const auto length : {whole.size() / 4, whole.size() / 2, whole.size() - 30})
        damaged.push_back(whole.substr(0, length));
    // The page tree is its own child.
    damaged.push_back(testing::readFile(handMade("loop.pdf", "")));
    const auto at = damaged.back().find("/Kids [ 3 0 R ]");
    ASSERT_NE(at, std::string::npos);
    damaged.back().replace(at, 15, "/Kids [ 2 0 R ]");
    for (std::size_t n = 0; n < damaged.size(); ++n) {
        SCOPED_TRACE(n);
        const auto pdf = folder / ("damaged" + std::to_string(n) + ".pdf");
        testing::writeFile(pdf, damaged[n]);
        std::string message;
        const auto refusal = testing::sentenceOf([&] { message = job(pdf).message; });
        EXPECT_FALSE(refusal.empty() && message.empty());
        EXPECT_EQ(testing::readFile(pdf), damaged[n]);
    }
}

TEST_F(PDFJob, PublishesASmallerCopyThatDrawsTheSamePages) {
    const auto loose = rewritten("loose.pdf", {"--qdf", "--object-streams=disable"});
    const auto before = testing::readFile(loose);
    const auto result = job(loose);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    const auto copy = scratch / "result.pdf";
    EXPECT_LT(std::filesystem::file_size(copy), before.size());
    EXPECT_EQ(testing::readFile(loose), before);
    for (const auto& [pdf, prefix] : {std::pair(loose, "source"), std::pair(copy, "copy")})
        run({"pdftoppm", "-r", "50", "-png", pdf.string(), (folder / prefix).string()});
    EXPECT_EQ(testing::readFile(folder / "source-1.png"), testing::readFile(folder / "copy-1.png"));
    for (const auto* preview : {"before.png", "after.png"}) {
        SCOPED_TRACE(preview);
        EXPECT_EQ(longSideOf(testing::readFile(scratch / preview)), 2400u);
    }
}

// Readers skip what comes before the header, so the document is copied as any other.
TEST_F(PDFJob, CopiesADocumentWithJunkBeforeItsHeader) {
    const auto loose = rewritten("loose.pdf", {"--qdf", "--object-streams=disable"});
    const auto junk = folder / "junk.pdf";
    testing::writeFile(junk, std::string(300, 'x') + "\n" + testing::readFile(loose));
    const auto result = job(junk);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    EXPECT_EQ(testing::readFile(scratch / "result.pdf").rfind("%PDF-", 0), 0u);
}

TEST_F(PDFJob, SharesADrawingWithoutItsEditingDataUnlessAskedToKeepIt) {
    const auto drawing = illustratorDrawing();
    const auto shared = job(drawing);
    EXPECT_EQ(shared.outcome, Outcome::ready);
    EXPECT_EQ(shared.message,
              "Sharing copy · Illustrator editing data removed · original preserved");
    EXPECT_EQ(shared.sharingCopy, true);

    const auto kept = job(drawing, true);
    EXPECT_FALSE(std::filesystem::exists(scratch / "pdf-sharing.pdf"));
    EXPECT_NE(kept.sharingCopy, true);
    EXPECT_TRUE(kept.message == "Illustrator editing data kept · original preserved" ||
                kept.message ==
                    "Original kept · no smaller copy keeps the Illustrator editing data")
        << kept.message;
}

TEST_F(PDFJob, KeepsAnOriginalNoRewriteMakesSmaller) {
    const auto tight = rewritten(
        "tight.pdf", {"--recompress-flate", "--compression-level=9", "--object-streams=generate"});
    const auto result = job(tight);
    EXPECT_EQ(result.outcome, Outcome::unchanged) << result.message;
    for (const auto* name : {"result.pdf", "before.png", "after.png"})
        EXPECT_FALSE(std::filesystem::exists(scratch / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(scratch / "pdf-image-report.json"));
}

// The lossless rewrite runs out of time and the preserved copy wins by a few bytes, too few to
// publish: the original is kept, with the sentence of a kept original.
TEST_F(PDFJob, AKeptOriginalSaysTimeRanOutNotThatACopyWasMade) {
    const auto padded = rewritten(
        "padded.pdf", {"--recompress-flate", "--compression-level=9", "--object-streams=generate"});
    testing::writeFile(padded, testing::readFile(padded) + std::string(100, ' ') + "\n");
    testing::ScopedVariable closed("VELTRIN_DETAIL_CEILING_SECONDS", "-1");
    const auto result = job(padded);
    EXPECT_EQ(result.outcome, Outcome::unchanged);
    EXPECT_EQ(result.message, SearchBudget::ranOutOfTime);
}

// A plain left half beside a right half of fine grain: the grain stands far above the page's
// own, and JPEG at quality 82 smooths most of it away.
PixelBuffer fineGrain() {
    auto pixels = PixelBuffer::make(256, 256, 3, 1);
    unsigned grain = 7;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            grain = grain * 1103515245 + 12345;
            const int level = x < 128 ? 200 : 120 + static_cast<int>(grain >> 28);
            std::fill_n(pixels.row(y) + 3 * x, 3, static_cast<std::uint8_t>(level));
        }
    return pixels;
}

TEST_F(PDFJob, StoresAScannedPageAsJPEGWhenItKeepsItsDetail) {
    const auto photograph =
        scanned("photograph.pdf", testing::opaqueRGB(testing::astronautCut(384, 384, 64, 0)));
    const auto before = testing::readFile(photograph);
    const auto result = job(photograph);
    ASSERT_EQ(result.outcome, Outcome::ready) << result.message;
    const auto copy = testing::readFile(scratch / "result.pdf");
    EXPECT_LT(copy.size(), before.size());
    EXPECT_NE(copy.find("/DCTDecode"), std::string::npos);
    EXPECT_EQ(testing::readFile(photograph), before);
}

TEST_F(PDFJob, KeepsAScannedPageWhoseDetailAJPEGWouldBlur) {
    const auto stripes = scanned("grain.pdf", fineGrain());
    const auto result = job(stripes);
    EXPECT_EQ(result.outcome, Outcome::unchanged);
    EXPECT_EQ(result.message, "Original kept · a smaller copy would blur fine detail");
    for (const auto* name : {"result.pdf", "pdf-encoded.pdf", "pdf-encoded-optimized.pdf"})
        EXPECT_FALSE(std::filesystem::exists(scratch / name)) << name;
}

// A noisy photograph of 320 × 240 as a JPEG of quality 2 on ffmpeg's scale, `second` seconds
// into the test picture.
std::filesystem::path photograph(const std::filesystem::path& folder, int second) {
    const auto jpeg = folder / ("photograph-" + std::to_string(second) + ".jpg");
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=320x240:rate=1,noise=alls=40:allf=t", "-ss", std::to_string(second),
         "-frames:v", "1", "-q:v", "2", jpeg.string()});
    return jpeg;
}

// Documents of several pages whose image ladder had no time left keep their original with the
// time sentence and the result's mark, whatever the copies made after the ladder showed: two
// photographs, which the lossy rewrite makes a few bytes smaller, too few to publish; a
// photograph after a page of fine grain, which the lossy copy would blur.
TEST_F(PDFJob, AKeptOriginalWhoseLadderRanOutOfTimeSaysSoWhateverCameAfter) {
    const auto pdfOf = [&](const std::string& name, std::vector<std::string> command) {
        command.push_back((folder / name).string());
        run(command);
        return folder / name;
    };
    const auto first = photograph(folder.path(), 1);
    const auto photographs =
        pdfOf("photographs.pdf",
              {"img2pdf", first.string(), photograph(folder.path(), 2).string(), "-o"});
    const auto single = pdfOf("single.pdf", {"img2pdf", first.string(), "-o"});
    const auto grain = scanned("grain.pdf", fineGrain());
    const auto mixed =
        pdfOf("mixed.pdf", {"qpdf", "--empty", "--pages", grain.string(), single.string(), "--"});
    testing::ScopedVariable late("VELTRIN_PDF_IMAGE_LATEST_START", "0");
    for (const auto& pdf : std::vector{photographs, mixed}) {
        SCOPED_TRACE(pdf.filename());
        const auto result = job(pdf);
        EXPECT_EQ(result.outcome, Outcome::unchanged);
        EXPECT_EQ(result.message, SearchBudget::ranOutOfTime);
        EXPECT_TRUE(result.timeRanOut);
    }
}

// The real runner, except that qpdf's rewrite of the lossy copy writes `standIn` instead: a
// smaller document of another page, which the copy checks must refuse.
class SwappedRewrite : public ProcessRunner {
  public:
    explicit SwappedRewrite(std::filesystem::path standIn) : standIn_(std::move(standIn)) {}

    ProcessEnding run(const ChildProcess& child, const StopWhen& stopWhen) override {
        auto changed = child;
        const auto& arguments = child.arguments;
        if (std::find(arguments.begin(), arguments.end(), "--recompress-flate") !=
                arguments.end() &&
            arguments.size() >= 2 && arguments[arguments.size() - 2].ends_with("pdf-encoded.pdf"))
            changed.arguments = {"--warning-exit-0", standIn_.string(), arguments.back()};
        return PosixProcessRunner::shared().run(changed, stopWhen);
    }
    std::unique_ptr<RunningChild> start(const ChildProcess& child) override {
        return PosixProcessRunner::shared().start(child);
    }
    void replaceThisProcess(const std::filesystem::path&,
                            const std::vector<std::string>&) override {}

  private:
    std::filesystem::path standIn_;
};

TEST_F(PDFJob, PublishesTheLossyCopyWhenOnlyItsRewriteIsRefused) {
    const auto photograph =
        scanned("photograph.pdf", testing::opaqueRGB(testing::astronautCut(384, 384, 64, 0)));
    SwappedRewrite runner(page);
    const auto product = flow(photograph, runner);
    EXPECT_EQ(product.file, scratch / "result.pdf");
    EXPECT_NE(testing::readFile(product.file).find("/DCTDecode"), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(product.file), std::filesystem::file_size(photograph));
    EXPECT_FALSE(std::filesystem::exists(scratch / "pdf-encoded-optimized.pdf"));
}

// A document kept in place (here for its link to its own page) takes the lossy copy too, proven
// to differ from its original only in the image streams the rewrite replaced; one whose lossy
// copy changes anything more keeps what the lossless rewrites make.
TEST_F(PDFJob, ALinkedPhotographGetsALossyCopyOnlyWhenNothingButItsImagesChanged) {
    const auto linked = withInternalLink(
        scanned("photograph.pdf", testing::opaqueRGB(testing::astronautCut(384, 384, 64, 0))));
    const auto before = testing::readFile(linked);
    const auto lighter = job(linked);
    ASSERT_EQ(lighter.outcome, Outcome::ready) << lighter.message;
    const auto copy = testing::readFile(scratch / "result.pdf");
    EXPECT_LT(copy.size() * 2, before.size());
    EXPECT_NE(copy.find("/DCTDecode"), std::string::npos);
    QPDF published;
    published.processFile((scratch / "result.pdf").c_str());
    auto annotations = QPDFPageDocumentHelper(published).getAllPages().at(0).getAnnotations();
    ASSERT_EQ(annotations.size(), 1u);
    EXPECT_EQ(annotations[0].getSubtype(), "/Link");
    EXPECT_EQ(testing::readFile(linked), before);

    const auto relaidOut = [&](const std::filesystem::path& input,
                               const std::filesystem::path& output) {
        const auto images = folder / "images-only.pdf";
        auto replaced = PDFLossyWriter::write(input, images);
        QPDF document;
        document.processFile(images.c_str());
        document.getRoot().replaceKey("/PageLayout", QPDFObjectHandle::newName("/TwoColumnLeft"));
        QPDFWriter(document, output.c_str()).write();
        return replaced;
    };
    const auto product = flow(linked, PosixProcessRunner::shared(), relaidOut);
    if (product.file == scratch / "result.pdf") {
        EXPECT_EQ(testing::readFile(product.file).find("/DCTDecode"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(scratch / "pdf-encoded.pdf"));
}

}  // namespace
}  // namespace veltrin
