/*
 * Sorts a failure text into what the user reads and what feedback may quote. Known messages are
 * kept as templates, which `matches` cuts into literals and placeholders and tries against the
 * whole text, backtracking where needed. `presented` hands a job's detail to `shown`, which asks
 * `isHuman` first, then the deterministic list, and otherwise falls back to the transient
 * sentence. `feedbackSentence` asks the refusals and then the three lists, and returns the text
 * rebuilt from the template it matched. The lists are built on first use and stay constant
 * afterwards.
 */
#include "VeltrinCore/wording/ErrorFallback.h"

#include <algorithm>

#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/protocol/ScratchBudget.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin::ErrorFallback {

namespace {

constexpr std::string_view numberPlaceholder = "{n}";
constexpr std::string_view textPlaceholder = "{…}";
constexpr std::string_view ellipsis = "…";

// `text` is a view into the template's own string, so that string must outlive the pieces.
// Placeholders leave it empty.
struct Piece {
    enum Kind { literal, number, freeText } kind;
    std::string_view text;  // the literal's text
};

// Literals and placeholders alternate, and a literal comes first and last even if it is empty:
// "Worker launch failed: {…}" gives the literal "Worker launch failed: ", a free text and an empty
// literal.
std::vector<Piece> piecesOf(std::string_view text) {
    std::vector<Piece> pieces;
    while (true) {
        auto number = text.find(numberPlaceholder);
        auto freeText = text.find(textPlaceholder);
        // npos is the largest value of its type, so the minimum is the nearer placeholder, and
        // npos only when neither is left.
        auto next = std::min(number, freeText);
        if (next == std::string_view::npos) {
            pieces.push_back({Piece::literal, text});
            return pieces;
        }
        pieces.push_back({Piece::literal, text.substr(0, next)});
        if (next == number) {
            pieces.push_back({Piece::number, {}});
            text.remove_prefix(next + numberPlaceholder.size());
        } else {
            pieces.push_back({Piece::freeText, {}});
            text.remove_prefix(next + textPlaceholder.size());
        }
    }
}

// Matches the pieces from `index` against the whole rest of `candidate`, each placeholder
// taking as much as it can first (as a greedy regular expression would), and appends the
// digits of every number placeholder to `numbers`.
bool matchFrom(const std::vector<Piece>& pieces, std::size_t index, std::string_view candidate,
               std::vector<std::string_view>& numbers) {
    // Running out of pieces is a match only when the text has run out too, so a known message with
    // something added after it is not recognised.
    if (index == pieces.size())
        return candidate.empty();
    const auto& piece = pieces[index];
    if (piece.kind == Piece::literal) {
        return candidate.starts_with(piece.text) &&
               matchFrom(pieces, index + 1, candidate.substr(piece.text.size()), numbers);
    }
    std::size_t longest = candidate.size();
    if (piece.kind == Piece::number) {
        // Without a digit at the front this gives 0 and the loop below never runs, so the match
        // fails. When only digits remain, npos leaves the full size.
        longest = std::min(longest, candidate.find_first_not_of("0123456789"));
    }
    // "Could not start {…}." against "Could not start a.b." first takes "a.b.", which leaves
    // nothing for the final full stop, then "a.b", which matches. Stopping at 1 keeps placeholders
    // non-empty and the unsigned length from wrapping.
    for (std::size_t length = longest; length >= 1; --length) {
        // Free text is recorded as well, so `numbers` has one entry for each placeholder, in the
        // order `matches` counts them.
        numbers.push_back(candidate.substr(0, length));
        if (matchFrom(pieces, index + 1, candidate.substr(length), numbers))
            return true;
        // Takes back this try's entry, so a failed attempt leaves `numbers` as it was found.
        numbers.pop_back();
    }
    return false;
}

std::vector<Template> templatesOf(std::initializer_list<const char*> texts) {
    std::vector<Template> templates;
    for (const char* text : texts)
        templates.push_back({text});
    return templates;
}

std::optional<std::string> firstMatch(const std::vector<Template>& templates,
                                      std::string_view text) {
    for (const auto& candidate : templates) {
        if (auto matched = candidate.matches(text))
            return matched;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Template::matches(std::string_view candidate) const {
    // A fixed message needs no pieces; plain equality decides.
    if (text.find('{') == std::string::npos) {
        if (text == candidate)
            return text;
        return std::nullopt;
    }
    const auto pieces = piecesOf(text);
    std::vector<std::string_view> numbers;
    if (!matchFrom(pieces, 0, candidate, numbers))
        return std::nullopt;
    std::string result;
    std::size_t placeholder = 0;
    for (const auto& piece : pieces) {
        if (piece.kind == Piece::literal) {
            result += piece.text;
        } else {
            // Digits are kept because they come from the message as a number; free text may hold a
            // path or a name, so only the ellipsis goes into the result.
            result += piece.kind == Piece::number ? numbers[placeholder] : ellipsis;
            ++placeholder;
        }
    }
    return result;
}

std::string Template::normalized() const {
    std::string result;
    for (const auto& piece : piecesOf(text))
        result += piece.kind == Piece::literal ? std::string(piece.text) : "{}";
    return result;
}

const std::vector<Template>& transientMessages() {
    // A local static is initialised once, on the first call, even when several threads arrive
    // together; the returned reference stays valid afterwards.
    static const auto templates = templatesOf({
        "Required codec {…} is unavailable.",
        "Could not start {…}.",
        "Codec exited unexpectedly.",
        "Image encoder unavailable.",
        "JPEG encoder unavailable.",
        "Image encoding failed.",
        "JPEG encoding failed.",
        "Could not allocate the image buffer.",
        "Transparency validation could not allocate its image buffer.",
        "Could not stage the decoded JPEG.",
        "Could not stage the full-frame JPEG comparison.",
        "No sRGB color space.",
        "Could not write the full-frame JPEG comparison.",
        "Could not stage the decoded HEIC.",
        "Could not stage the upright image.",
        "Could not stage pixels for the encoder.",
        "Could not prepare the private working copy.",
        "Expected request and result paths",
        "Could not set file size limit",
        "Invalid request",
        "Unsupported protocol",
        "The parent app has exited",
        "Worker launch failed: {…}",
        "The compression worker stopped unexpectedly. Your original is safe.",
        "Invalid worker response.",
        "Invalid compression result.",
    });
    return templates;
}

const std::vector<Template>& deterministicMessages() {
    static const auto templates = templatesOf({
        "Transparency changed beyond the allowed quality limit.",
        "The compressed image differed too much from the original.",
        "Output image validation failed.",
        "Lossless PNG optimization changed transparency.",
        "WebP encoding changed transparency.",
        "AVIF encoding changed transparency.",
        "Encoder produced an empty file.",
        "No Balanced-next ladder for this format.",
        "The pinned butteraugli_main is unavailable.",
        "The pinned ssimulacra2 is unavailable.",
        "Could not verify PDF document features.",
        "Could not verify PDF object structure.",
        "Missing PDF stream proof.",
        "Invalid PDF stream proof.",
        "AVIF color normalization failed.",
        "Gray reference decode has unequal channels.",
        "Could not normalize the full-frame JPEG comparison.",
        "Could not turn this image upright.",
        "Could not read this image's colors.",
        "jpegli prototype accepts a one-frame JPEG.",
    });
    return templates;
}

const std::vector<Template>& humanMessages() {
    // The two fallback sentences are in this list so that a text `shown` has already replaced
    // passes through it again unchanged.
    static const auto templates = templatesOf({
        ScratchBudget::notMadeYet,
        "Animated and multi-image files are not supported yet.",
        "This file is not a supported image, or its image data could not be decoded.",
        "Original preserved.",
        "Canceled.",
        transient,
        deterministic,
    });
    return templates;
}

const std::vector<Template>& internalMessages() {
    static const auto templates = [] {
        // A copy on purpose: the deterministic list is appended to it, and the transient list
        // itself must not grow.
        auto all = transientMessages();
        const auto& more = deterministicMessages();
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }();
    return templates;
}

// "Missing PDF stream proof." gives the deterministic sentence. "Codec exited unexpectedly." and a
// text found in no list both reach the last line, so the transient list is not consulted here.
std::string shown(std::string_view text) {
    if (isHuman(text))
        return std::string(text);
    if (firstMatch(deterministicMessages(), text))
        return deterministic;
    return transient;
}

Job presented(Job job) {
    const bool troubled = job.state == JobState::skipped || job.state == JobState::failed;
    // An empty detail stays empty instead of turning into a fallback sentence.
    if (troubled && !job.detail.empty())
        job.detail = shown(job.detail);
    return job;
}

bool isHuman(std::string_view text) {
    return Refusals::feedbackSentence(text).has_value() ||
           firstMatch(humanMessages(), text).has_value();
}

// A text that matches nothing gives nothing, so unknown wording is not quoted.
std::optional<std::string> feedbackSentence(std::string_view text) {
    if (auto refusal = Refusals::feedbackSentence(text))
        return refusal;
    for (const auto* list : {&transientMessages(), &deterministicMessages(), &humanMessages()}) {
        if (auto matched = firstMatch(*list, text))
            return matched;
    }
    return std::nullopt;
}

}  // namespace veltrin::ErrorFallback
