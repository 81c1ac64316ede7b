/*
 * Checks, character for character, the one-line reports that ConsoleReport writes about a file.
 * Small builders make a Job in one end state; each test passes it to sentence with the name as
 * given and, where saving went wrong, the reason, while sameFile and refused work from names
 * alone. The expected texts are mostly literals, so a change of wording, rounding, punctuation or
 * escaping fails here. The tests share no state, and since EXPECT does not stop a test,
 * SCOPED_TRACE names the case that failed while the loop goes on.
 */
#include <gtest/gtest.h>

#include "QueueJobs.h"
#include "VeltrinCore/queue/rows/ConsoleReport.h"
#include "VeltrinCore/wording/ErrorFallback.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

using test_jobs::finished;
using test_jobs::job;
using test_jobs::ready;

// The sizes are chosen for the sentence: 1'230'000 of 4'100'000 bytes is exactly 30%, so the line
// reads "1.2 MB instead of 4.1 MB (−70%)". The original's size comes before the copy's in ready,
// and savedBytes repeats the copy's size so that the two agree.
Job saved() {
    auto made = job("/in/holiday.png", JobState::saved);
    made.response = ready("result.png", 4'100'000, 1'230'000);
    made.saved = "/in/holiday-veltrin.png";
    made.savedBytes = 1'230'000;
    return made;
}

// The detail decides the wording. A raw system message such as "posix_spawn returned 12" is
// expected to come out as the general text of ErrorFallback::transient, while a plain sentence
// such as "This file is empty." is expected to pass unchanged.
Job failed(std::string detail) {
    auto made = job("/in/broken.png", JobState::failed);
    made.detail = std::move(detail);
    return made;
}

// This job has no response, so there are no sizes to report. The expected line gives its own
// explanation and does not repeat this detail.
Job alreadyLight() {
    auto made = job("/in/tiny.png", JobState::unchanged);
    made.detail = "No smaller copy at this quality.";
    return made;
}

TEST(ConsoleReport, OneSentencePerFile) {
    // A finished job without a saved path needs the third column to say why: a given reason ends
    // the line, and std::nullopt stands for there having been no folder to save in.
    const struct {
        const char* what;
        Job job;
        std::optional<std::string> saveFailure;
        std::string expected;
    } cases[] = {
        {"saved beside its original", saved(), std::nullopt,
         "holiday.png: a copy of 1.2 MB instead of 4.1 MB (−70%), saved as "
         "/in/holiday-veltrin.png."},
        {"made but not saved", finished("/in/a.png", ready("result.png", 2'000'000, 1'000'000)),
         std::string(Refusals::sourceChanged),
         "a.png: a copy of 1 MB instead of 2 MB (−50%) was made but not saved: " +
             std::string(Refusals::sourceChanged)},
        {"made, with no folder to save in",
         finished("/in/a.png", ready("result.png", 2'000'000, 1'000'000)), std::nullopt,
         "a.png: a copy of 1 MB instead of 2 MB (−50%) was made but not saved: there was no "
         "folder to save it in."},
        {"left as it is", alreadyLight(), std::nullopt,
         "tiny.png: Already small · Kept as it is: a PNG copy would barely be smaller."},
        {"failed, in the row's words", failed("posix_spawn returned 12"), std::nullopt,
         "broken.png: Failed · " + std::string(ErrorFallback::transient)},
    };
    // The name passed here is the last part of the source path, which is why these lines begin
    // with "holiday.png" and not "/in/holiday.png".
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(ConsoleReport::sentence(each.job.source.filename(), each.job, each.saveFailure),
                  each.expected);
    }
}

// Without a window no one can save the copy to another folder or disk: the line says what
// happened and in which folder, and no more.
TEST(ConsoleReport, ACopyNotSavedSaysWhyAndWhereWithoutTheWindowsAdvice) {
    const auto made = finished("/in/photos/a.png", ready("result.png", 2'000'000, 1'000'000));
    // The name at the start is printed as given, but the folder named later, "/in/photos", can
    // only come from the job's source path, as the given name holds just "photos".
    const std::string line =
        "photos/a.png: a copy of 1 MB instead of 2 MB (−50%) was made but not saved: ";
    // On the left is the reason as the window words it, on the right what the line says in its
    // place. The reason is handed over as plain text, so the text alone must be enough to pick the
    // rewording. A reason such as sourceChanged, used in the test above, is kept word for word.
    const struct {
        const char* window;
        const char* said;
    } cases[] = {
        {Refusals::saveNotAllowed, "Veltrin isn't allowed to write in /in/photos."},
        {Refusals::saveDiskFull, "the disk holding /in/photos is full."},
        {Refusals::saveFailed, "it couldn't be written to /in/photos."},
        {Refusals::saveNamesTaken, "/in/photos already holds 10000 copies with this name."},
        {Refusals::originalMissing, "the original is no longer in /in/photos."},
        {Refusals::originalUnreadable, "Veltrin isn't allowed to read the original in /in/photos."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        EXPECT_EQ(ConsoleReport::sentence("photos/a.png", made, std::string(c.window)),
                  line + c.said);
    }
    // The window says a read-only file system is a folder Veltrin may not write in; the line
    // says what it is.
    EXPECT_EQ(ConsoleReport::sentence("photos/a.png", made,
                                      ConsoleReport::SaveFailure(Refusals::saveNotAllowed, true)),
              line + "the file system holding /in/photos is read-only.");
}

// Two sizes that differ are never shown alike, however they round.
TEST(ConsoleReport, ACopyNeverSeemsAsLargeAsItsOriginal) {
    // With one decimal, 19'041 and 18'961 would both read 19.0 KB, so a second decimal is
    // expected: 19.04 and 18.96. They differ by 80 bytes, about 0.4%, which rounds to 0, and the
    // percentage is left out. For 19'400 and 18'600 one decimal is enough, and 800 bytes less is
    // −4%.
    const struct {
        std::int64_t original, copy;
        const char* sizes;
    } cases[] = {
        {19'400, 18'600, "18.6 KB instead of 19.4 KB (−4%)"},
        {19'041, 18'961, "18.96 KB instead of 19.04 KB"},
        {4'100'000, 1'230'000, "1.2 MB instead of 4.1 MB (−70%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizes);
        EXPECT_EQ(ConsoleReport::sentence(
                      "a.jpg", finished("/in/a.jpg", ready("result.jpg", c.original, c.copy))),
                  std::string("a.jpg: a copy of ") + c.sizes +
                      " was made but not saved: there was no folder to save it in.");
    }
}

TEST(ConsoleReport, ANameGivenAgainIsTheSameFile) {
    // Both names appear as they were given: the "./" parts stay, and the repeated name comes
    // first.
    EXPECT_EQ(ConsoleReport::sameFile("./odd/./plain.jpg", "odd/plain.jpg"),
              "./odd/./plain.jpg: the same file as odd/plain.jpg.");
    // The byte 0xe9 followed by "t" or "." is not valid UTF-8, so it must be escaped in both
    // names, not just in the first.
    EXPECT_EQ(ConsoleReport::sameFile("./\xe9t\xe9.jpg", "\xe9t\xe9.jpg"),
              "./\\xe9t\\xe9.jpg: the same file as \\xe9t\\xe9.jpg.");
}

// Files of one name in several folders are told apart: each line begins with the name as given.
TEST(ConsoleReport, EachLineBeginsWithTheNameAsItWasGiven) {
    // The job's source stays /in/holiday.png throughout, so a line that took its name from the job
    // instead of the argument would fail for the other four names.
    for (const std::string given : {"holiday.png", "a/holiday.png", "./b/holiday.png",
                                    "/in/holiday.png", "../c/holiday.png"}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(ConsoleReport::sentence(given, saved()),
                  given +
                      ": a copy of 1.2 MB instead of 4.1 MB (−70%), saved as "
                      "/in/holiday-veltrin.png.");
        EXPECT_EQ(ConsoleReport::sentence(given, failed("This file is empty.")),
                  given + ": Failed · This file is empty.");
        EXPECT_EQ(ConsoleReport::refused(given, ConsoleReport::missing),
                  given + ": this file does not exist.");
    }
}

// A name holding a newline or a terminal's escape would split the line or steer the terminal, one
// holding a backslash would read as an escape, and invisible format characters would reorder or
// hide what the line says, and a byte that is no UTF-8 would leave the line no UTF-8 (and 0x9b
// begins a control sequence on an 8-bit terminal): all of them are written as escapes. Other
// characters pass.
TEST(ConsoleReport, ANameIsShownOnOneLineAsItIsSpelled) {
    // The name goes both into the given name and into the saved path, because both are printed and
    // each has to be escaped.
    auto named = [](const std::string& name) {
        auto made = saved();
        made.saved = "/in/" + name + "-veltrin.png";
        return ConsoleReport::sentence(name + ".png", made);
    };
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"a newline", "two\nlines", "two\\nlines"},
        {"a tab and a return", "a\tb\rc", "a\\tb\\rc"},
        {"an escape and DEL", "\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"a control beyond ASCII", "next\u0085line", "next\\u0085line"},
        {"a backslash", "back\\nslash", "back\\\\nslash"},
        {"a right-to-left override", "photo\u202Egnp.exe", "photo\\u202egnp.exe"},
        {"embeddings and their end", "\u202Aa\u202Bb\u202C", "\\u202aa\\u202bb\\u202c"},
        {"isolates", "\u2066x\u2067y\u2068z\u2069", "\\u2066x\\u2067y\\u2068z\\u2069"},
        {"zero-width characters and direction marks", "a\u200Bb\u200Dc\u200Ed\u200Fe",
         "a\\u200bb\\u200dc\\u200ed\\u200fe"},
        {"a line separator", "one\u2028two", "one\\u2028two"},
        {"a byte order mark", "\uFEFFmark", "\\ufeffmark"},
        {"a soft hyphen", "soft\u00ADhyphen", "soft\\u00adhyphen"},
        {"a Mongolian vowel separator", "a\u180Eb", "a\\u180eb"},
        {"tags, first and last", "\U000E0001flag\U000E007F", "\\U000e0001flag\\U000e007f"},
        {"bytes that are not UTF-8", "bad\xff\xfe", "bad\\xff\\xfe"},
        {"a character cut short", "cut\xe2\x80", "cut\\xe2\\x80"},
        {"a Latin-1 letter", "caf\xe9", "caf\\xe9"},
        {"an encoded surrogate", "x\xed\xa0\x80y", "x\\xed\\xa0\\x80y"},
        {"a lone C1 control byte",
         "a\x9b"
         "31mred",
         "a\\x9b"
         "31mred"},
        {"an overlong slash",
         "a\xc0\xaf"
         "b",
         "a\\xc0\\xaf"
         "b"},
        {"accents and visible punctuation", "été‐‰→", "été‐‰→"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The shown form is expected twice, in the name and in the path. As ".png" follows the
        // name, a character cut short is followed by a dot and does not end the string.
        EXPECT_EQ(named(c.name),
                  c.shown + ".png: a copy of 1.2 MB instead of 4.1 MB (−70%), saved as /in/" +
                      c.shown + "-veltrin.png.");
        // A refusal has no job behind it, so its name must be escaped on this path as well.
        EXPECT_EQ(ConsoleReport::refused(c.name + ".png", ConsoleReport::missing),
                  c.shown + ".png: this file does not exist.");
    }
}

}  // namespace
}  // namespace veltrin
