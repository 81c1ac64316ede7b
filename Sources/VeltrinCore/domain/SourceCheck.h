#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "VeltrinCore/domain/SourceIdentity.h"

namespace veltrin {

// What one look found at the place of a user's original.
struct SourceLook {
    enum class Kind {
        file,        // a regular file
        absent,      // nothing, or a folder on the way is gone
        unreadable,  // something this user may not reach or read
        notAFile,    // a folder, a link or anything else that is no regular file
    };
    Kind kind = Kind::absent;
    SourceIdentity identity;  // a file's
    // The SHA-256 of a file's content, as 64 lower-case hexadecimal digits, when the look read
    // it whole while the file held still.
    std::optional<std::string> digest;

    bool operator==(const SourceLook&) const = default;
};

// Where a finished job's original stands for saving its copies, as the engine last looked. A
// changed original has none: its copies go.
enum class SourceStanding {
    asRead,      // the file the copies were made from, as far as anyone has looked
    missing,     // nothing that is a file at its place: the copies wait for it to come back
    unreadable,  // there, but this user may not read it: the copies wait
    silent,      // a look at it has not answered for a while (a share whose server went away)
};

// Whether a job's original is still the one its copies were made from. An original is that one
// when its content is: a file moved away and back, given new permissions or touched is the same
// original, and one rewritten or replaced by other bytes is not, whatever its times say. The
// file's identity (device, inode, size and times) settles it cheaply while it is unchanged;
// once it moved, only the content can. Pure.
class SourceCheck {
  public:
    // How long a look at an original may go unanswered before the disk or share holding it
    // counts as not answering: its row, Save and the preview say so from then on.
    static constexpr std::chrono::seconds silenceBound{3};

    enum class Verdict {
        same,        // the original: its copies may be saved
        missing,     // nothing that is a file at its place
        unreadable,  // there, but it cannot be read
        changed,     // other content, or nothing to compare its content with
        unsettled,   // its identity moved but not its size: only its content can tell
        silent,      // no answer: the file system it is on has stopped answering
    };

    // The verdict on the original as `now` found it, for a job that read it as `read` with the
    // content digest `digest` (each nothing when not known). A look without a digest settles
    // what the identity can; one with a digest settles the rest. Never `silent`: a look that
    // answers is heard.
    static Verdict judge(const std::optional<SourceIdentity>& read,
                         const std::optional<std::string>& digest, const SourceLook& now);

    // The standing a verdict leaves a job with copies in; nothing for a changed original, whose
    // copies go, and for one still unsettled.
    static std::optional<SourceStanding> standing(Verdict verdict);

    // The verdict a job's standing stands for, as the engine last settled it.
    static Verdict of(SourceStanding standing);

    // Why a copy is not saved now, as the user reads it; nothing when it may be (the original
    // is the same, or still to be settled by its content).
    static std::optional<const char*> notSaved(Verdict verdict);
    // What a job's row and preview say of copies waiting for their original to be back as it
    // was; nothing while it is.
    static std::optional<const char*> waiting(SourceStanding standing);
};

}  // namespace veltrin
