/*
 * Walks a page's content operator by operator, keeping the current transformation matrix, and
 * records the highest pixels per inch at which an image is placed. scan parses one stream, and its
 * callbacks pass each operator to perform, which updates the matrix or goes on to draw. A form
 * leads back into scan, so the walk recurses, its levels sharing the matrix, the q stack, the
 * resource stack and the result. Infinity in the result means failure and stops the parsing at
 * each level in turn.
 */
#include "VeltrinMedia/pdf/RasterResolution.h"

#include <cmath>
#include <exception>
#include <limits>

#include <qpdf/QPDF.hh>

namespace veltrin {
namespace {

// The page's own stream is scanned at depth_ 0 and a form in it at 1, so a form at level 15 is
// still read and one at 16, as when a form draws itself, is refused.
constexpr std::int64_t deepestForm = 15;
constexpr double pointsPerInch = 72;

}  // namespace

// Collects operands and hands each operator with its operands to the walk.
class RasterResolution::Callbacks : public QPDFObjectHandle::ParserCallbacks {
  public:
    explicit Callbacks(RasterResolution& walk) : walk_(walk) {}

    void handleObject(QPDFObjectHandle object, size_t, size_t) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        // A Do on a form parses the whole form within this call, through a Callbacks of its own,
        // so operands of the two streams do not mix.
        walk_.perform(object.getOperatorValue(), operands_);
        operands_.clear();
        // Nothing found later can change an unmeasurable page's answer.
        if (!walk_.measurable())
            terminateParsing();
    }
    void handleEOF() override {}

  private:
    RasterResolution& walk_;
    std::vector<QPDFObjectHandle> operands_;
};

// Order matters: {2, 0, 0, 2, 10, 0} then {3, 0, 0, 3, 5, 0} scales by 2 * 3 = 6 and moves by 10 *
// 3 + 5 = 35.
RasterResolution::Matrix RasterResolution::Matrix::then(const Matrix& outer) const {
    return {a * outer.a + b * outer.c,
            a * outer.b + b * outer.d,
            c * outer.a + d * outer.c,
            c * outer.b + d * outer.d,
            tx * outer.a + ty * outer.c + outer.tx,
            tx * outer.b + ty * outer.d + outer.ty};
}

double RasterResolution::sharpest(QPDFPageObjectHelper& page, double limit) {
    RasterResolution walk(page.getObjectHandle().getOwningQPDF());
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (!contents.isNull())
        walk.scan(contents, page.getAttribute("/Resources", false));
    // Infinity fails this comparison, which is how an unmeasurable page comes back as the limit.
    return walk.sharpest_ < limit ? walk.sharpest_ : limit;
}

void RasterResolution::scan(QPDFObjectHandle content, QPDFObjectHandle resources) {
    if (depth_ > deepestForm || ++scans_ > mostContentStreams) {
        giveUp();
        return;
    }
    ++depth_;
    resources_.push_back(resources);
    // The count is the whole QPDF's, so only its growth while this stream is parsed tells of
    // damage here.
    const std::size_t warnings = owner_ ? owner_->numWarnings() : 0;
    try {
        Callbacks callbacks(*this);
        QPDFObjectHandle::parseContentStream(content, &callbacks);
    } catch (const std::exception&) {
        giveUp();
    }
    // qpdf reports damage it can read past (bad tokens, a truncated inline image) as warnings.
    if (owner_ && owner_->numWarnings() != warnings)
        giveUp();
    // Reached after an exception too, so both stay paired with the push and the increment above.
    resources_.pop_back();
    --depth_;
}

void RasterResolution::perform(const std::string& op, std::vector<QPDFObjectHandle>& operands) {
    if (op == "q") {
        saved_.push_back(matrix_);
    } else if (op == "Q") {
        if (!saved_.empty()) {
            matrix_ = saved_.back();
            saved_.pop_back();
        }
    } else if (op == "cm") {
        concatenate(operands);
    } else if (op == "Do") {
        draw(operands);
    } else if (op == "BI" || op == "EI" || op == "sh" || op == "scn" || op == "SCN") {
        // Inline images, shadings and pattern colours paint raster content we do not measure.
        giveUp();
    }
}

void RasterResolution::concatenate(std::vector<QPDFObjectHandle>& operands) {
    if (operands.size() < 6) {
        giveUp();
        return;
    }
    double m[6];
    for (std::size_t i = 0; i < 6; ++i) {
        // Counts from the end: of seven operands, the first is ignored.
        QPDFObjectHandle operand = operands[operands.size() - 6 + i];
        if (!operand.isNumber()) {
            giveUp();
            return;
        }
        m[i] = operand.getNumericValue();
    }
    matrix_ = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}.then(matrix_);
}

void RasterResolution::draw(std::vector<QPDFObjectHandle>& operands) {
    QPDFObjectHandle object = !operands.empty() && operands.back().isName()
                                  ? xobject(operands.back().getName())
                                  : QPDFObjectHandle::newNull();
    if (!object.isStream() || !object.getDict().getKey("/Subtype").isName()) {
        giveUp();
        return;
    }
    const std::string subtype = object.getDict().getKey("/Subtype").getName();
    if (subtype == "/Image")
        drawImage(object.getDict());
    else if (subtype == "/Form")
        drawForm(object);
}

void RasterResolution::drawImage(QPDFObjectHandle dictionary) {
    QPDFObjectHandle width = dictionary.getKey("/Width");
    QPDFObjectHandle height = dictionary.getKey("/Height");
    // The lengths, in points, onto which the sides of the image's unit square are mapped.
    const double sx = std::hypot(matrix_.a, matrix_.b);
    const double sy = std::hypot(matrix_.c, matrix_.d);
    // Written as !(sx > 0) so that NaN is refused along with zero, before the division.
    if (!width.isInteger() || !height.isInteger() || !(sx > 0) || !(sy > 0)) {
        giveUp();
        return;
    }
    // 600 pixels across 144 points give 600 * 72 / 144 = 300 per inch. The old value takes part,
    // so infinity, once set, stays.
    sharpest_ = std::max({sharpest_, static_cast<double>(width.getIntValue()) * pointsPerInch / sx,
                          static_cast<double>(height.getIntValue()) * pointsPerInch / sy});
}

void RasterResolution::drawForm(QPDFObjectHandle form) {
    const std::size_t outer = saved_.size();
    // Does the work of the q and Q that drawing a form implies: the entry at index outer is the
    // caller's matrix.
    saved_.push_back(matrix_);
    QPDFObjectHandle dictionary = form.getDict();
    QPDFObjectHandle formMatrix = dictionary.getKey("/Matrix");
    if (formMatrix.isArray() && formMatrix.getArrayNItems() == 6) {
        double m[6];
        for (int i = 0; i < 6; ++i) {
            QPDFObjectHandle entry = formMatrix.getArrayItem(i);
            m[i] = entry.isNumber() ? entry.getNumericValue() : 0;
        }
        matrix_ = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]}.then(matrix_);
    }
    scan(form, dictionary.getKey("/Resources"));
    // One q too many in the form ends at outer + 2, one Q too many at outer.
    if (saved_.size() != outer + 1)
        giveUp();
    // Surplus Qs may have popped the caller's entry, leaving nothing at outer to restore.
    if (saved_.size() > outer) {
        matrix_ = saved_[outer];
        saved_.resize(outer);
    }
}

// Looks in the innermost stream's resources first, then in each enclosing one's.
QPDFObjectHandle RasterResolution::xobject(const std::string& name) const {
    for (auto stream = resources_.rbegin(); stream != resources_.rend(); ++stream) {
        QPDFObjectHandle resources = *stream;
        // A form without /Resources has pushed a null, so its names are sought in the streams
        // around it.
        if (!resources.isDictionary())
            continue;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            continue;
        QPDFObjectHandle found = xobjects.getKey(name);
        if (!found.isNull())
            return found;
    }
    return QPDFObjectHandle::newNull();
}

void RasterResolution::giveUp() {
    sharpest_ = std::numeric_limits<double>::infinity();
}

bool RasterResolution::measurable() const {
    return std::isfinite(sharpest_);
}

}  // namespace veltrin
