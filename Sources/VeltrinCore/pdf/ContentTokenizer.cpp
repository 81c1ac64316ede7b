/*
 * Splits a content stream into operands and operators in one forward pass over borrowed bytes.
 * operations() runs a Tokenizer whose step() chooses by the current byte; each branch moves at_
 * forward and skips bytes, adds an operand or hands the collected operands to the body. A regular
 * token that is not a number closes the operation. The run stops at the end of the bytes, or
 * earlier when step() returns false.
 */
#include "VeltrinCore/pdf/ContentTokenizer.h"

#include <array>
#include <optional>

#include "VeltrinCore/base/DecimalText.h"

namespace veltrin::PDFImagePlacements {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
constexpr std::array<bool, 256> byteSet(std::string_view members) {
    std::array<bool, 256> set{};
    for (char c : members)
        set[static_cast<std::uint8_t>(c)] = true;
    return set;
}

// Without the explicit length the view would end at the leading NUL and the set would be empty.
constexpr auto whitespace = byteSet(std::string_view("\0\t\n\f\r ", 6));
constexpr auto delimiters = byteSet("()<>[]{}/%");

bool isWhite(std::uint8_t byte) {
    return whitespace[byte];
}

bool ends(std::uint8_t byte) {
    return whitespace[byte] || delimiters[byte];
}

// The length of a valid UTF-8 sequence starting at `at`, or 0.
std::size_t sequenceLength(Bytes b, std::size_t at) {
    std::uint8_t lead = b[at];
    if (lead < 0x80)
        return 1;
    // Bytes 0x80 to 0xC1 give 0: they are continuation bytes or could only start an overlong
    // two-byte form.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > b.size())
        return 0;
    std::uint8_t second = b[at + 1];
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((b[at + k] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The bytes as text, each invalid byte replaced by U+FFFD.
std::string text(Bytes b) {
    std::string out;
    for (std::size_t at = 0; at < b.size();) {
        auto length = sequenceLength(b, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a valid character right behind a bad byte is kept.
            ++at;
            continue;
        }
        out.append(reinterpret_cast<const char*>(b.data() + at), length);
        at += length;
    }
    return out;
}

// The token must not be empty. regular() ensures this, as it runs only on a byte that is neither
// whitespace nor a delimiter. A lone "-" is left to count as an operator.
std::optional<double> numberOf(const std::string& token) {
    char first = token.front();
    bool numeric = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
    if (!numeric || token == "-")
        return std::nullopt;
    return parseWholeDecimal(token);
}

class Tokenizer {
  public:
    Tokenizer(Bytes b,
              const std::function<void(const std::string&, const std::vector<Operand>&)>& body)
        : b_(b), body_(body) {}

    void run() {
        while (at_ < b_.size() && step()) {
        }
    }

  private:
    // Reads one token; false when tokenizing ends.
    bool step() {
        std::uint8_t byte = b_[at_];
        if (isWhite(byte)) {
            ++at_;
            return true;
        }
        switch (byte) {
            case '%':
                return skipComment();
            case '(':
                skipString();
                return add(Operand::other());
            case ')':
            case '[':
            case ']':
            case '{':
            case '}':
                // Each bracket is an operand of its own, so [1 2] adds four: other, 1, 2, other.
                ++at_;
                return add(Operand::other());
            case '/':
                return add(Operand::nameOf(text(regularToken(at_ + 1))));
            case '<':
                skipAngle();
                return add(Operand::other());
            case '>':
                at_ += at_ + 1 < b_.size() && b_[at_ + 1] == '>' ? 2 : 1;
                return add(Operand::other());
            default:
                return regular();
        }
    }

    bool add(Operand operand) {
        operands_.push_back(std::move(operand));
        return true;
    }

    // The token from the current position (or `from`) up to whitespace, a delimiter or the end.
    Bytes regularToken(std::size_t from) {
        // The start is taken before the jump to `from`, so a name keeps its slash: for "/Im0 Do"
        // the scan begins at "I" and the token is "/Im0".
        std::size_t start = at_;
        at_ = from;
        while (at_ < b_.size() && !ends(b_[at_]))
            ++at_;
        return b_.subspan(start, at_ - start);
    }

    bool skipComment() {
        while (at_ < b_.size() && b_[at_] != '\n' && b_[at_] != '\r')
            ++at_;
        return at_ < b_.size();
    }

    void skipString() {
        int depth = 1;
        // Balanced inner parentheses belong to the string, and a backslash hides the byte after
        // it, so "(a\)b(c))" is skipped as one string.
        for (++at_; at_ < b_.size() && depth > 0; ++at_) {
            if (b_[at_] == '\\')
                ++at_;
            else if (b_[at_] == '(')
                ++depth;
            else if (b_[at_] == ')')
                --depth;
        }
        // A backslash as the last byte carries at_ one past the end.
        at_ = std::min(at_, b_.size());
    }

    void skipAngle() {
        // For "<<" only the two bytes are skipped, so a dictionary's keys and values are read as
        // ordinary operands; a single "<" is skipped through its ">".
        if (at_ + 1 < b_.size() && b_[at_ + 1] == '<') {
            at_ += 2;
            return;
        }
        while (at_ < b_.size() && b_[at_] != '>')
            ++at_;
        at_ = std::min(at_ + 1, b_.size());
    }

    bool regular() {
        auto token = text(regularToken(at_));
        if (auto value = numberOf(token))
            return add(Operand::numberOf(*value));
        // "ID" never reaches the body, and the image's keys and values collected before it are
        // dropped.
        if (token == "ID")
            return skipInlineImage();
        body_(token, operands_);
        // The body gets a reference to this list, so it must copy whatever it wants to keep.
        operands_.clear();
        return true;
    }

    // Resumes after the "EI" that ends inline image data; false when there is none.
    bool skipInlineImage() {
        operands_.clear();
        // at_ stands on the byte that separates "ID" from the data, so the search starts one
        // further.
        std::size_t from = at_ + 1;
        if (b_.size() < at_ + 3)
            return false;
        for (std::size_t j = from; j + 2 < b_.size(); ++j) {
            // Image data may hold the letters "EI" by chance, so they count only after whitespace
            // and before whitespace, a delimiter or the end.
            if (isWhite(b_[j]) && b_[j + 1] == 'E' && b_[j + 2] == 'I' &&
                (j + 3 == b_.size() || ends(b_[j + 3]))) {
                at_ = j + 3;
                return true;
            }
        }
        return false;
    }

    Bytes b_;
    const std::function<void(const std::string&, const std::vector<Operand>&)>& body_;
    std::size_t at_ = 0;
    std::vector<Operand> operands_;
};

}  // namespace

void operations(
    std::span<const std::uint8_t> content,
    const std::function<void(const std::string& op, const std::vector<Operand>& operands)>& body) {
    Tokenizer(content, body).run();
}

}  // namespace veltrin::PDFImagePlacements
