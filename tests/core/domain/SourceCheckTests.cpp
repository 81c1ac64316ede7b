#include "VeltrinCore/domain/SourceCheck.h"

#include <gtest/gtest.h>

#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {
namespace {

using Verdict = SourceCheck::Verdict;
using Kind = SourceLook::Kind;

const SourceIdentity read{8, 100, 5'000, {10, 1}, {10, 1}};
const std::string digest(64, 'a');

SourceIdentity with(std::uint64_t inode, std::int64_t bytes, std::int64_t changed) {
    return {8, inode, bytes, {10, 1}, {changed, 0}};
}

SourceLook file(const SourceIdentity& identity, std::optional<std::string> content = {}) {
    return {Kind::file, identity, std::move(content)};
}

// The identity settles what it can without reading the file; the content settles the rest, and
// is the original's whatever the inode, its times or the file's name say.
TEST(SourceCheck, TheContentMakesTheOriginal) {
    const struct {
        const char* name;
        std::optional<SourceIdentity> read;
        std::optional<std::string> digest;
        SourceLook now;
        Verdict verdict;
    } cases[] = {
        {"untouched", read, digest, file(read), Verdict::same},
        {"untouched, no digest known", read, std::nullopt, file(read), Verdict::same},
        {"its change time moved", read, digest, file(with(100, 5'000, 11)), Verdict::unsettled},
        {"another inode of its size", read, digest, file(with(200, 5'000, 11)), Verdict::unsettled},
        {"its change time moved, read again as the same content", read, digest,
         file(with(100, 5'000, 11), digest), Verdict::same},
        {"another inode, read as the same content", read, digest,
         file(with(200, 5'000, 11), digest), Verdict::same},
        {"its change time moved, read as other content", read, digest,
         file(with(100, 5'000, 11), std::string(64, 'b')), Verdict::changed},
        {"another size", read, digest, file(with(100, 4'999, 11)), Verdict::changed},
        {"its change time moved, no digest known", read, std::nullopt, file(with(100, 5'000, 11)),
         Verdict::changed},
        {"never read", std::nullopt, digest, file(read), Verdict::changed},
        {"gone", read, digest, {Kind::absent, {}, {}}, Verdict::missing},
        {"a folder in its place", read, digest, {Kind::notAFile, {}, {}}, Verdict::missing},
        {"behind a folder closed to us",
         read,
         digest,
         {Kind::unreadable, {}, {}},
         Verdict::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SourceCheck::judge(c.read, c.digest, c.now), c.verdict);
    }
}

// Save, the row and the standing a job is left in say the same of each verdict, and the standing
// stands for its verdict again: only a changed original loses its copies, and a missing or
// unreadable one, or one whose disk or share does not answer, keeps them waiting.
TEST(SourceCheck, EachVerdictHasItsSentenceAndStanding) {
    const struct {
        Verdict verdict;
        std::optional<const char*> notSaved;
        std::optional<SourceStanding> standing;
        std::optional<const char*> waiting;
    } cases[] = {
        {Verdict::same, std::nullopt, SourceStanding::asRead, std::nullopt},
        {Verdict::unsettled, std::nullopt, std::nullopt, std::nullopt},
        {Verdict::missing, Refusals::originalMissing, SourceStanding::missing,
         Refusals::originalMissingRow},
        {Verdict::unreadable, Refusals::originalUnreadable, SourceStanding::unreadable,
         Refusals::originalUnreadableRow},
        {Verdict::silent, Refusals::originalSilent, SourceStanding::silent,
         Refusals::originalSilentRow},
        {Verdict::changed, Refusals::originalChanged, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.verdict));
        EXPECT_EQ(SourceCheck::notSaved(c.verdict), c.notSaved);
        const auto standing = SourceCheck::standing(c.verdict);
        EXPECT_EQ(standing, c.standing);
        if (standing) {
            EXPECT_EQ(SourceCheck::waiting(*standing), c.waiting);
            EXPECT_EQ(SourceCheck::of(*standing), c.verdict);
        }
    }
}

}  // namespace
}  // namespace veltrin
