/*
 * Checks the resolution RasterResolution::sharpest reports for a page, in image pixels per inch of
 * 72 points. Each test puts images and forms into a small helper, which wraps a content stream in
 * a page, writes the document to memory and measures the page as read back from those bytes.
 * Whatever the content names has to be added before it is measured, as measuring also writes the
 * document. The expected value is the figure of the sharpest image drawn, 0 where none is, or the
 * caller's limit where the figure exceeds it or the page cannot be measured.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "VeltrinMedia/pdf/RasterResolution.h"

namespace veltrin {
namespace {

// Builds a one-page PDF with qpdf, writes it out, reads it back and measures its page.
class OnePage {
  public:
    // The document has to be set up by emptyPDF before image makes streams that belong to it.
    OnePage() {
        pdf_.emptyPDF();
        xobjects_ = QPDFObjectHandle::newDictionary();
        add("Im1", image(1000, 500));
        add("Im2", image(100, 100));
    }

    QPDFObjectHandle image(int width, int height) {
        // Eight-bit gray takes one byte a pixel, so width * height bytes are exactly the data the
        // dictionary entries below declare.
        auto stream = QPDFObjectHandle::newStream(&pdf_, std::string(width * height, '\x80'));
        stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        stream.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        stream.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        stream.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
        stream.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        return stream;
    }

    // A form XObject; `extra` holds further dictionary entries such as "/Matrix [2 0 0 2 0 0]".
    QPDFObjectHandle form(const std::string& content, const std::string& extra = "") {
        auto stream = QPDFObjectHandle::newStream(&pdf_, content);
        auto dict = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] " +
                                            extra + " >>");
        // The stream already has a dictionary of its own, so the parsed entries are merged into it
        // one by one.
        for (const auto& key : dict.getKeys())
            stream.getDict().replaceKey(key, dict.getKey(key));
        return stream;
    }

    // Names an XObject in the page's resources.
    void add(const std::string& name, QPDFObjectHandle object) {
        // The name is given without its slash. Handles share the dictionary they refer to, so
        // forms added here can name XObjects added later, as long as all are in before sharpest
        // runs.
        xobjects_.replaceKey("/" + name, object);
    }

    // Resources on the page tree's root instead of the page, for the page to inherit.
    void inheritResources() { inherit_ = true; }

    // Call this once for each OnePage: the new page is appended to pdf_, while the page measured
    // is the first, so a second call would measure the first content again.
    double sharpest(const std::string& content, double limit = 1000) {
        auto resources = QPDFObjectHandle::parse(
            "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
        resources.replaceKey("/XObject", xobjects_);
        auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf_, content));
        if (!inherit_)
            page.replaceKey("/Resources", resources);
        QPDFPageDocumentHelper(pdf_).addPage(QPDFPageObjectHelper(pdf_.makeIndirectObject(page)),
                                             false);
        // Set only now: adding a page pushes inherited attributes down to the pages there were.
        if (inherit_)
            pdf_.getRoot().getKey("/Pages").replaceKey("/Resources", resources);
        QPDFWriter writer(pdf_);
        writer.setOutputMemory();
        writer.write();
        // The reader works on this buffer without copying it, so it has to outlive reread and the
        // pages taken from it.
        auto bytes = writer.getBufferSharedPointer();
        QPDF reread;
        reread.setSuppressWarnings(true);
        reread.processMemoryFile("page.pdf", reinterpret_cast<const char*>(bytes->getBuffer()),
                                 bytes->getSize());
        auto pages = QPDFPageDocumentHelper(reread).getAllPages();
        return RasterResolution::sharpest(pages.at(0), limit);
    }

  private:
    QPDF pdf_;
    QPDFObjectHandle xobjects_;
    bool inherit_ = false;
};

// Pixels * 72 / points gives the figure: Im1 on 200 x 100 points is 1000 * 72 / 200 = 360 both
// across and down, and Im2 on 9 points is 100 * 72 / 9 = 800. The quarter turn keeps the side
// lengths at 200 and 100, so its figure is unchanged.
TEST(RasterResolution, FollowsTheMatrixToTheSharpestImage) {
    struct Case {
        const char* name;
        const char* content;
        double expected;  // with the limit 1000
    } cases[] = {
        {"text and paths only",
         "BT /F1 12 Tf 72 720 Td (Hello) Tj ET 0 0 m 100 100 l S 1 0 0 rg 0 0 10 10 re f", 0},
        {"1000 x 500 on 200 x 100 points", "q 200 0 0 100 0 0 cm /Im1 Do Q", 360},
        {"rotated a quarter turn", "q 0 200 -100 0 100 0 cm /Im1 Do Q", 360},
        {"halving inside q and Q only", "q 0.5 0 0 0.5 0 0 cm Q 200 0 0 100 0 0 cm /Im1 Do", 360},
        {"halving kept without Q", "0.5 0 0 0.5 0 0 cm 200 0 0 100 0 0 cm /Im1 Do", 720},
        {"the sharper of two images", "q 200 0 0 100 0 0 cm /Im1 Do Q q 36 0 0 36 0 0 cm /Im2 Do Q",
         360},
        {"a small image drawn tiny", "q 200 0 0 100 0 0 cm /Im1 Do Q q 9 0 0 9 0 0 cm /Im2 Do Q",
         800},
        {"unmatched Q is ignored", "Q Q 400 0 0 200 0 0 cm /Im1 Do", 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnePage page;
        EXPECT_DOUBLE_EQ(page.sharpest(c.content), c.expected);
    }
    // The same drawing measures 360 under the default limit, so 300 here is the cap.
    OnePage capped;
    EXPECT_EQ(capped.sharpest("q 200 0 0 100 0 0 cm /Im1 Do Q", 300), 300);
}

// Where a case draws no image, such as the pattern colours, a page measured as usual would give 0,
// so 300 shows that the limit was returned.
TEST(RasterResolution, UnmeasurablePagesGetTheLimit) {
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"zero scale", "q 200 0 0 0 0 0 cm /Im1 Do Q"},
        {"inline image", "q 9 0 0 9 0 0 cm /Im2 Do Q BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI"},
        {"shading", "/Sh0 sh q 200 0 0 100 0 0 cm /Im1 Do Q"},
        {"pattern fill colour", "/P0 scn"},
        {"pattern stroke colour", "0.5 SCN"},
        {"missing XObject", "/Nowhere Do"},
        {"Do without a name", "1 Do"},
        {"cm with five operands", "1 0 0 1 0 cm"},
        {"cm with a name", "1 0 0 1 0 /x cm"},
        {"broken syntax", "q 200 0 0 100 0 0 cm /Im1 Do Q <zz> )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnePage page;
        EXPECT_EQ(page.sharpest(c.content, 300), 300);
    }
}

TEST(RasterResolution, FormsDrawWithTheMatrixOfTheirDoAndTheirOwn) {
    {
        OnePage page;
        page.add("Fm1", page.form("/Im1 Do", "/Matrix [2 0 0 2 0 0]"));
        // The form maps the image onto 200 × 100 points; afterwards the page's own matrix holds.
        EXPECT_DOUBLE_EQ(page.sharpest("100 0 0 50 0 0 cm /Fm1 Do"), 360);
        OnePage after;
        after.add("Fm1", after.form("2 0 0 2 0 0 cm /Im2 Do"));
        // Inside the form Im2 covers 200 x 100 points and reaches only 72. Im1 then covers 100 x
        // 50 points, giving 720; were the form's cm still in force, it would give 360.
        EXPECT_DOUBLE_EQ(after.sharpest("100 0 0 50 0 0 cm /Fm1 Do /Im1 Do"), 720);
    }
    {
        // The form's own resources are searched first, then the page's.
        OnePage page;
        auto own = QPDFObjectHandle::newDictionary();
        own.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        own.getKey("/XObject").replaceKey("/Big", page.image(2000, 2000));
        auto form = page.form("/Big Do /Im2 Do");
        form.getDict().replaceKey("/Resources", own);
        page.add("Fm1", form);
        // Big gives 2000 * 72 / 100 = 1440, which needs a limit above the default 1000 to show.
        // Im2 is named only in the page's resources; not finding it would give 2000.
        EXPECT_DOUBLE_EQ(page.sharpest("100 0 0 100 0 0 cm /Fm1 Do", 2000), 1440);
    }
    {
        OnePage page;
        page.add("Fm1", page.form("q /Im1 Do"));
        EXPECT_EQ(page.sharpest("q 200 0 0 100 0 0 cm /Fm1 Do Q", 300), 300);
    }
    {
        OnePage page;
        page.inheritResources();
        EXPECT_DOUBLE_EQ(page.sharpest("q 200 0 0 100 0 0 cm /Im1 Do Q"), 360);
    }
}

// The forms have no matrix of their own, so the image covers 200 x 100 points at either depth and
// only the nesting decides between 360 and the limit of 1000.
TEST(RasterResolution, FormsNestFifteenDeepAtMost) {
    for (int depth : {15, 16}) {
        SCOPED_TRACE(depth);
        OnePage page;
        // Form k draws form k + 1; the deepest draws the image.
        for (int k = 1; k <= depth; ++k)
            page.add("F" + std::to_string(k),
                     page.form(k == depth ? "/Im1 Do" : "/F" + std::to_string(k + 1) + " Do"));
        const double expected = depth == 15 ? 360 : 1000;
        EXPECT_DOUBLE_EQ(page.sharpest("200 0 0 100 0 0 cm /F1 Do"), expected);
    }
}

TEST(RasterResolution, FormsThatMultiplyEachOtherStopAtTheStreamBudget) {
    // Five levels ask for 1 + 4 + 16 + 64 + 256 = 341 forms. Fourteen stay within the fifteen
    // nested forms allowed, so there it is the number of streams, not the depth, that leads to the
    // limit.
    for (int levels : {5, 14}) {
        SCOPED_TRACE(levels);
        OnePage page;
        // Each form draws the next one four times: 4^levels content streams in all.
        for (int k = 1; k <= levels; ++k) {
            const std::string next = k == levels ? "/Im1" : "/F" + std::to_string(k + 1);
            page.add("F" + std::to_string(k),
                     page.form(next + " Do " + next + " Do " + next + " Do " + next + " Do"));
        }
        const double expected = levels == 5 ? 360 : 1000;
        EXPECT_DOUBLE_EQ(page.sharpest("200 0 0 100 0 0 cm /F1 Do"), expected);
    }
}

TEST(RasterResolution, ContentThatDoesNotDecodeGetsTheLimit) {
    OnePage page;
    auto broken = page.form("");
    // The bytes are stored as if already encoded, so the form declares deflate data but holds
    // plain text.
    broken.replaceStreamData("not deflate data", QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    page.add("Broken", broken);
    EXPECT_EQ(page.sharpest("q 200 0 0 100 0 0 cm /Im1 Do Q /Broken Do", 300), 300);
}

}  // namespace
}  // namespace veltrin
