#include <gtest/gtest.h>

#include <zlib.h>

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

// A one-page PDF from its page's extra entries, its content and further objects from 5 on.
std::string document(const std::string& pageEntries, const std::string& content,
                     const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + pageEntries +
            " >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    objects.insert(objects.end(), more.begin(), more.end());
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const auto table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const auto offset : offsets) {
        const auto digits = std::to_string(offset);
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    return pdf + "trailer << /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
}

// A page drawing one inline gray image `side` pixels square from a few bytes of data.
std::string inlineImage(int side) {
    const auto size = std::to_string(side);
    return document("", "q 612 0 0 792 0 0 cm BI /W " + size + " /H " + size +
                            " /BPC 8 /CS /G ID\n" + std::string(4096, '\x80') + "\nEI Q");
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
    return document("/Resources << /XObject << /F0 5 0 R /F1 6 0 R /F2 7 0 R >> >>",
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
