/*
 * Builds one-page PDFs with a single image, lets PDFLossyWriter write a copy and inspects what
 * became of that image. onePicture varies the image dictionary and the storage, and firstImage
 * reads back the reference, the filter and a digest of the stored bytes. The returned map of
 * replaced images must agree with what the copy really contains, and the source must stay
 * unchanged. A second test checks that a failed write leaves no file behind.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>

#include "TestSupport.h"
#include "VeltrinCore/base/SHA256.h"
#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinMedia/pdf/PDFLossyWriter.h"

namespace veltrin {
namespace {

// A one-page PDF drawing one 96 × 96 image whose dictionary and stored data a case chooses.
std::filesystem::path onePicture(const std::filesystem::path& folder, const std::string& entries,
                                 int components, bool flate) {
    // Smooth shading with a little grain, as in a photograph: Flate gains little on it.
    std::string data;
    // A fixed seed and wrapping unsigned arithmetic give the same grain in each run. Its top four
    // bits add 0 to 15, so samples stay between 30 and 225 and fit in a byte.
    unsigned grain = 1;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96 * components; ++x) {
            grain = grain * 1103515245 + 12345;
            data += static_cast<char>(120 + 90 * std::sin(x * 0.05 + y * 0.11) + (grain >> 28));
        }
    QPDF pdf;
    pdf.emptyPDF();
    auto image = QPDFObjectHandle::newStream(&pdf, data);
    auto dictionary = QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /Width 96 /Height 96 /BitsPerComponent 8 " + entries +
        " >>");
    // The keys are copied one by one into the stream's own dictionary, because the stream was
    // created from its data alone.
    for (const auto& key : dictionary.getKeys())
        image.getDict().replaceKey(key, dictionary.getKey(key));
    auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Page /MediaBox [0 0 96 96] /Resources << /XObject << >> >> >>"));
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);
    // PDF draws an image into a square of one unit, so the matrix enlarges it to 96 × 96 points,
    // the whole page.
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 96 0 0 96 0 0 cm /Im1 Do Q"));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    const auto file = folder / "picture.pdf";
    QPDFWriter writer(pdf, file.c_str());
    // Decides whether the writer compresses the raw image with Flate; with decode level none it
    // does not undo filters that a stream already has.
    writer.setCompressStreams(flate);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    return file;
}

// The first image's reference, filter and the digest of the bytes it stores.
struct Image {
    std::string reference;
    std::string filter;
    std::string sha256;
};

Image firstImage(const std::filesystem::path& pdf) {
    QPDF document;
    document.processFile(pdf.c_str());
    auto page = QPDFPageDocumentHelper(document).getAllPages().at(0);
    auto image = page.getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im1");
    // The bytes as stored, without undoing the filter, so that for a JPEG the digest covers the
    // JPEG itself.
    const auto data = image.getRawStreamData();
    // The reference has the form "5 0 R". An image without a filter yields "null" here, which
    // simply differs from "/DCTDecode".
    return {image.getObjGen().unparse(' ') + " R", image.getDict().getKey("/Filter").unparse(),
            sha256Hex({data->getBuffer(), data->getSize()})};
}

TEST(PDFLossyWriter, StoresOnlyPlainImagesAsJPEGWhenThatIsSmaller) {
    struct Case {
        const char* name;
        std::string entries;
        int components;
        bool flate;
        // How many images the writer must replace, 0 or 1. The zeros are images whose samples are
        // not plain gray or RGB: a colour key compares exact values and an indexed image stores
        // palette positions, so the small errors of JPEG would change what is drawn.
        std::int64_t replaced;
    } cases[] = {
        {"RGB stored raw", "/ColorSpace /DeviceRGB", 3, false, 1},
        {"RGB stored with Flate", "/ColorSpace /DeviceRGB", 3, true, 1},
        {"gray", "/ColorSpace /DeviceGray", 1, false, 1},
        {"decode array", "/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]", 3, false, 0},
        {"colour-key mask", "/ColorSpace /DeviceRGB /Mask [0 10 0 10 0 10]", 3, false, 0},
        {"CMYK", "/ColorSpace /DeviceCMYK", 4, false, 0},
        {"indexed", "/ColorSpace [/Indexed /DeviceGray 255 <00>]", 1, false, 0},
        {"stencil mask", "/ImageMask true", 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder folder;
        const auto source = onePicture(folder.path(), c.entries, c.components, c.flate);
        const auto before = testing::readFile(source);
        const auto copy = folder / "copy.pdf";
        const auto replaced = PDFLossyWriter::write(source, copy);
        ASSERT_EQ(replaced.size(), static_cast<std::size_t>(c.replaced));
        const auto image = firstImage(copy);
        // Holds in both directions: a replaced image must be a JPEG, and one that was not reported
        // must not be.
        EXPECT_EQ(image.filter == "/DCTDecode", c.replaced == 1);
        // Declared as the proof takes it: the original's reference and the JPEG's digest.
        if (c.replaced == 1) {
            EXPECT_EQ(replaced.begin()->first, firstImage(source).reference);
            EXPECT_EQ(replaced.begin()->second.sha256, image.sha256);
        }
        EXPECT_EQ(testing::readFile(source), before);
    }
}

TEST(PDFLossyWriter, LeavesNothingBehindWhenTheSourceDoesNotOpen) {
    testing::TemporaryFolder folder;
    const auto source = folder / "broken.pdf";
    // Begins like a PDF but has no objects and no cross-reference table, so opening fails.
    testing::writeFile(source, "%PDF-1.7\nnothing else");
    const auto copy = folder / "copy.pdf";
    EXPECT_EQ(testing::sentenceOf([&] { PDFLossyWriter::write(source, copy); }),
              "Could not write a smaller copy of the PDF.");
    // The one entry left is broken.pdf itself, so neither the copy nor a temporary file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

}  // namespace
}  // namespace veltrin
