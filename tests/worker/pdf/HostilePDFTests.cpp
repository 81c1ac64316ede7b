#include <gtest/gtest.h>

#include <zlib.h>

#include "PDFDocuments.h"
#include "TestSupport.h"
#include "VeltrinCore/wording/Refusals.h"
#include "VeltrinWorker/job/Compressor.h"

namespace veltrin {
namespace {

const std::filesystem::path helpers = VELTRIN_TEST_ROOT "/Helpers";

// `block` repeated `times` times, compressed as one zlib stream without compressing all of it:
// after a full flush a block's compressed bytes no longer depend on what came before, so they
// are made once and repeated, and the checksums are combined.
std::string repeatedFlate(const std::string& block, int times) {
    z_stream stream{};
    deflateInit(&stream, 9);
    std::string out(2 * (deflateBound(&stream, block.size()) + 64), '\0');
    std::size_t ends[2];
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    for (auto& end : ends) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        stream.avail_in = static_cast<uInt>(block.size());
        deflate(&stream, Z_FULL_FLUSH);
        end = out.size() - stream.avail_out;
    }
    deflateEnd(&stream);
    const auto repeated = out.substr(ends[0], ends[1] - ends[0]);
    auto data = out.substr(0, ends[0]);
    for (int n = 1; n < times; ++n)
        data += repeated;
    data += std::string("\x03\x00", 2);  // an empty final block
    const auto one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()),
                             static_cast<uInt>(block.size()));
    auto checksum = one;
    for (int n = 1; n < times; ++n)
        checksum = adler32_combine(checksum, one, static_cast<z_off_t>(block.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        data += static_cast<char>((checksum >> shift) & 0xFF);
    return data;
}

// A page drawing one inline gray image `side` pixels square from a few bytes of data.
std::string inlineImage(int side) {
    const auto size = std::to_string(side);
    return testing::onePagePDF("", "q 612 0 0 792 0 0 cm BI /W " + size + " /H " + size +
                                       " /BPC 8 /CS /G ID\n" + std::string(4096, '\x80') +
                                       "\nEI Q");
}

// A page drawing three Form XObjects, each of 18,750,000 path operators in 87 MB of content
// that Flate stores in well under a megabyte.
std::string heavyForms() {
    std::string block;
    for (int n = 0; n < 25'000; ++n)
        block += "0 0 m 1 1 l S\n";
    const auto content = repeatedFlate(block, 250);
    std::vector<std::string> forms;
    for (int n = 0; n < 3; ++n)
        forms.push_back(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter "
            "/FlateDecode /Length " +
            std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return testing::onePagePDF("/Resources << /XObject << /F0 5 0 R /F1 6 0 R /F2 7 0 R >> >>",
                               "/F0 Do /F1 Do /F2 Do", forms);
}

// Pages that would hold a worker far past its time if drawn: each ends with its sentence
// before any drawing starts, and the document as it was.
TEST(HostilePDF, EndsWithItsSentenceBeforeDrawingAnything) {
    testing::TemporaryFolder folder;
    testing::TemporaryFolder scratch;
    struct Case {
        const char* name;
        std::string pdf;
        std::string sentence;
    } cases[] = {
        {"an inline image of 10,000 megapixels", inlineImage(100'000),
         Refusals::pdfPageTooDetailed(1, 10'000, 40)},
        {"an inline image of 900 megapixels", inlineImage(30'000),
         Refusals::pdfPageTooDetailed(1, 900, 40)},
        {"three forms of 18,750,000 operators each", heavyForms(), Refusals::pdfTooComplex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdf = folder / "hostile.pdf";
        testing::writeFile(pdf, c.pdf);
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            std::filesystem::remove_all(entry.path());
        EXPECT_EQ(testing::sentenceOf([&] {
                      Compressor(WorkerRequest::make(pdf.string(), scratch.path().string(),
                                                     std::nullopt, std::nullopt),
                                 CompressorFlows::built(), helpers)
                          .run();
                  }),
                  c.sentence);
        EXPECT_EQ(testing::readFile(pdf), c.pdf);
    }
}

// An inline image within the page's budget is drawn and copied as any other page.
TEST(HostilePDF, CopiesAPageWithASmallInlineImage) {
    testing::TemporaryFolder folder;
    testing::TemporaryFolder scratch;
    const auto pdf = folder / "inline.pdf";
    testing::writeFile(pdf, inlineImage(64));
    const auto result = Compressor(WorkerRequest::make(pdf.string(), scratch.path().string(),
                                                       std::nullopt, std::nullopt),
                                   CompressorFlows::built(), helpers)
                            .run();
    EXPECT_NE(result.outcome, Outcome::skipped) << result.message;
}

}  // namespace
}  // namespace veltrin
