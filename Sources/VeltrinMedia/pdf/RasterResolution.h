#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace veltrin {

// The resolution at which a PDF page must be rendered to show the finest detail of the images
// placed on it. The page's content is walked (following the transformation matrix through
// q, Q, cm and into form XObjects, with resources inherited from the page tree and the enclosing
// streams) without drawing anything or decoding image data.
class RasterResolution {
  public:
    // The most image pixels per inch of any image XObject the page draws, capped at `limit`;
    // 0 when it draws none. The limit itself when the page cannot be measured: content that does
    // not parse or decode, inline images, shadings, colours set with scn or SCN, a Do naming
    // nothing drawable, an image placed with a zero scale, forms nested more than 15 deep or
    // with unbalanced q and Q, or more content streams than any real page needs.
    //
    // Reads the page through its owning QPDF (which must outlive the call) and counts a warning
    // it records while parsing as a failure; whether warnings are printed is the owner's choice.
    // qpdf objects are not thread-safe: calls on pages of one QPDF must not overlap.
    static double sharpest(QPDFPageObjectHelper& page, double limit);

    // The most content streams (the page's and every form drawn) one page may make us parse:
    // forms that draw each other several times would otherwise take exponential time.
    static constexpr std::int64_t mostContentStreams = 10'000;

  private:
    struct Matrix {
        double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
        // This matrix applied first, then `outer` (CTM′ = M × CTM).
        Matrix then(const Matrix& outer) const;
    };
    class Callbacks;

    explicit RasterResolution(QPDF* owner) : owner_(owner) {}

    void scan(QPDFObjectHandle content, QPDFObjectHandle resources);
    void perform(const std::string& op, std::vector<QPDFObjectHandle>& operands);
    void concatenate(std::vector<QPDFObjectHandle>& operands);
    void draw(std::vector<QPDFObjectHandle>& operands);
    void drawImage(QPDFObjectHandle dictionary);
    void drawForm(QPDFObjectHandle form);
    QPDFObjectHandle xobject(const std::string& name) const;
    void giveUp();
    bool measurable() const;

    QPDF* owner_;  // where qpdf records the warnings of the page's parse
    Matrix matrix_;
    std::vector<Matrix> saved_;
    std::int64_t depth_ = 0;
    double sharpest_ = 0;  // pixels per inch; infinity marks the page as not measurable
    std::vector<QPDFObjectHandle> resources_;  // of the streams being scanned, outermost first
    std::int64_t scans_ = 0;
};

}  // namespace veltrin
