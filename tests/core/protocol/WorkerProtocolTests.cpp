/*
 * Checks the JSON that passes between the application and its worker: a request going out and a
 * result coming back. Encoding is checked for the exact keys and their order, and a value that is
 * encoded and decoded again must equal the first. Decoding tolerates missing optional keys,
 * unknown keys and any key order, but throws a DecodingError when a required key is absent or a
 * value has the wrong type. Optional keys are left out when they have nothing to say, which keeps
 * older messages readable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/protocol/WorkerRequest.h"
#include "VeltrinCore/protocol/WorkerResult.h"

namespace veltrin {
namespace {

// Lists the top-level keys in the order they stand in the text. The ordered JSON type is needed
// for that: the library's default type sorts its keys.
std::vector<std::string> keysOf(const std::string& json) {
    std::vector<std::string> keys;
    const auto object = nlohmann::ordered_json::parse(json);
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(WorkerRequest, PlainJobHoldsExactlyItsFourKeysInOrder) {
    auto request = WorkerRequest::make("/in/a.png", "/tmp/s");
    // The request carries the process ID of whoever makes it, here the test itself.
    EXPECT_EQ(request.parentPID, getpid());
    EXPECT_EQ(keysOf(request.encoded()),
              (std::vector<std::string>{"version", "parentPID", "input", "scratch"}));
}

TEST(WorkerRequest, RoundTripsEveryField) {
    auto request = WorkerRequest::make("/in/a.pdf", "/tmp/s", ImageFormat::webp, true);
    EXPECT_EQ(WorkerRequest::decoded(request.encoded()), request);
}

// A JSON text holds only UTF-8: a name of other bytes travels byte for byte beside it.
TEST(WorkerRequest, AnInputNameThatIsNotUTF8KeepsEveryByte) {
    // The byte \xc3 opens a two-byte character that "(" can't complete, so the second name is
    // invalid UTF-8 although it has just one odd byte. The third name isn't ASCII but is valid.
    for (const std::string input : {"/in/bad\xff\xfe.jpg", "/in/\xc3(.jpg", "/in/été.jpg"}) {
        SCOPED_TRACE(input);
        const auto request = WorkerRequest::make(input, "/tmp/s");
        const auto json = request.encoded();
        EXPECT_EQ(WorkerRequest::decoded(json), request);
        const bool utf8 = input == "/in/été.jpg";
        // A valid name needs the four plain keys; the others need a fifth to carry their bytes.
        EXPECT_EQ(keysOf(json).size(), utf8 ? 4u : 5u);
    }
}

TEST(WorkerRequest, DecodesLeniently) {
    // The three texts leave out parentPID, so the loop can expect the same request from each.
    struct Case {
        const char* name;
        const char* json;
    } cases[] = {
        {"no parentPID", R"({"version":1,"input":"/a","scratch":"/s"})"},
        {"unknown key", R"({"version":1,"input":"/a","scratch":"/s","colour":"blue"})"},
        {"keys in another order", R"({"scratch":"/s","input":"/a","version":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WorkerRequest::decoded(c.json);
        EXPECT_EQ(request.input, "/a");
        EXPECT_EQ(request.parentPID, std::nullopt);
    }
}

TEST(WorkerRequest, RefusesAsAWhole) {
    // One bad field refuses the whole request, even where the field is optional. 4294967296 is 2
    // to the power of 32, one past the largest unsigned 32-bit number, and "2f6" has half a byte
    // left over.
    struct Case {
        const char* name;
        const char* json;
    } cases[] = {
        {"no input", R"({"version":1,"scratch":"/s"})"},
        {"version as text", R"({"version":"1","input":"/a","scratch":"/s"})"},
        {"fractional version", R"({"version":1.5,"input":"/a","scratch":"/s"})"},
        {"unknown target", R"({"version":1,"input":"/a","scratch":"/s","target":"gif"})"},
        {"parentPID beyond 32 bits",
         R"({"version":1,"parentPID":4294967296,"input":"/a","scratch":"/s"})"},
        {"odd input bytes", R"({"version":1,"input":"/a","inputBytes":"2f6","scratch":"/s"})"},
        {"input bytes not hexadecimal",
         R"({"version":1,"input":"/a","inputBytes":"2fzz","scratch":"/s"})"},
        {"not an object", R"([1,2])"},
        {"not JSON", "version=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The type of the exception matters too: an error of the JSON library itself, let through
        // for "not JSON", would fail here.
        EXPECT_THROW(WorkerRequest::decoded(c.json), DecodingError);
    }
}

TEST(WorkerResult, SkippedResultHoldsOnlyRequiredKeys) {
    // A skipped result still holds both byte counts; the keys for a file name, a route and the
    // flags are absent.
    auto result = WorkerResult::skipped("This file is empty.");
    EXPECT_EQ(keysOf(result.encoded()), (std::vector<std::string>{"version", "outcome", "message",
                                                                  "originalBytes", "resultBytes"}));
    EXPECT_EQ(WorkerResult::decoded(result.encoded()), result);
}

TEST(WorkerResult, RoundTripsEveryField) {
    // The optional arguments are all given, so a field forgotten by either the encoder or the
    // decoder shows up as a difference.
    WorkerResult result(Outcome::ready, "Veltrin quality · original preserved", 1000, 400,
                        "result.png", PNGRoute::posterized, true, true);
    EXPECT_EQ(WorkerResult::decoded(result.encoded()), result);
}

// A time-out is said by its own key, written only when true: an older worker's result, which
// has none, reads as one whose time did not run out.
TEST(WorkerResult, ATimeOutIsAKeyOfItsOwn) {
    WorkerResult kept(Outcome::unchanged, "Original kept · whatever it says", 1000, 1000);
    EXPECT_EQ(keysOf(kept.encoded()), (std::vector<std::string>{"version", "outcome", "message",
                                                                "originalBytes", "resultBytes"}));
    kept.timeRanOut = true;
    // The new key comes last, so the keys before it keep their places.
    EXPECT_EQ(keysOf(kept.encoded()).back(), "timeRanOut");
    EXPECT_EQ(WorkerResult::decoded(kept.encoded()), kept);
    EXPECT_FALSE(WorkerResult::decoded(R"({"version":1,"outcome":"unchanged","message":"m",)"
                                       R"("originalBytes":1,"resultBytes":1})")
                     .timeRanOut);
    // The number 1 is not taken for true: the key must hold a JSON boolean.
    EXPECT_THROW(WorkerResult::decoded(R"({"version":1,"outcome":"unchanged","message":"m",)"
                                       R"("originalBytes":1,"resultBytes":1,"timeRanOut":1})"),
                 DecodingError);
}

// The digest of the content the worker read is a key of its own, written when known: an older
// worker's result, which has none, reads as one that says nothing of it.
TEST(WorkerResult, TheContentReadIsAKeyOfItsOwn) {
    WorkerResult made(Outcome::ready, "Smaller.", 1000, 10, "result.png");
    // The digest here is 64 characters of text, and it survives the round trip unchanged.
    made.sourceDigest = std::string(64, 'a');
    EXPECT_EQ(keysOf(made.encoded()).back(), "sourceDigest");
    EXPECT_EQ(WorkerResult::decoded(made.encoded()), made);
    EXPECT_FALSE(WorkerResult::decoded(R"({"version":1,"outcome":"ready","message":"m",)"
                                       R"("originalBytes":1,"resultBytes":1})")
                     .sourceDigest);
    // An absent digest is fine, but one of the wrong type refuses the whole result.
    EXPECT_THROW(WorkerResult::decoded(R"({"version":1,"outcome":"ready","message":"m",)"
                                       R"("originalBytes":1,"resultBytes":1,"sourceDigest":1})"),
                 DecodingError);
}

TEST(WorkerResult, OutcomeValues) {
    // Builds a result that is valid but for its outcome, so a throw can be blamed on that word
    // alone.
    auto withOutcome = [](const std::string& outcome) {
        return R"({"version":1,"outcome":")" + outcome +
               R"(","message":"m","originalBytes":1,"resultBytes":1})";
    };
    EXPECT_EQ(WorkerResult::decoded(withOutcome("failed")).outcome, Outcome::failed);
    EXPECT_THROW(WorkerResult::decoded(withOutcome("done")), DecodingError);
    // Outcome names are case-sensitive.
    EXPECT_THROW(WorkerResult::decoded(withOutcome("Ready")), DecodingError);
}

// Both routes that reduce colours count as lossy.
TEST(PNGRoute, OnlyLosslessIsNotLossy) {
    EXPECT_TRUE(isLossy(PNGRoute::palette));
    EXPECT_TRUE(isLossy(PNGRoute::posterized));
    EXPECT_FALSE(isLossy(PNGRoute::lossless));
}

}  // namespace
}  // namespace veltrin
