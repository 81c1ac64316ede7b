/*
 * Decides for each copy whether it can go beside its original, and falls back to a folder the user
 * picks. A save runs from the original's check through the known obstacles to publishing; an
 * obstacle, a failed publication or a wish to choose leads to the folder question instead. The
 * answer is kept in the session, so later copies reuse it and a cancel ends them at once. Effects
 * report failure by throwing, and that is turned into outcomes here. The helpers at the top build
 * the question's text, either for one reason or for several grouped by the originals they concern.
 */
#include "VeltrinCore/queue/SaveSession.h"

#include <algorithm>
#include <exception>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/PlatformWording.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

using Kind = SaveSession::Question::Kind;

// A sentence as it ends a reason: with its full stop and a space.
std::string closed(const std::string& sentence) {
    // Avoids a doubled full stop: both "Disk full" and "Disk full." become "Disk full. ".
    return sentence.ends_with('.') ? sentence + " " : sentence + ". ";
}

std::string reason(const SaveSession::Question& question) {
    switch (question.kind) {
        case Kind::chosen:
            return "";
        case Kind::notWritable:
            return "Veltrin can't write in the original's folder. ";
        case Kind::temporary:
            return "The original is in a folder " + std::string(PlatformWording::emptiedFolders) +
                   ", so a copy next to it would disappear. ";
        case Kind::failed:
            // Leaves the switch for the return below, which quotes the failure's own sentence.
            break;
    }
    return closed(question.failure);
}

// "a.jpg", "a.jpg and b.png", "a.jpg, b.png, c.webp and 2 more".
std::string listed(const std::vector<std::string>& originals) {
    // Bounds the loop, so an empty list yields an empty text and a long one stops after
    // originalsNamed names.
    const auto named = std::min(originals.size(), SaveSession::Question::originalsNamed);
    std::string text;
    for (std::size_t i = 0; i < named; ++i) {
        // Compared with the full count, not with `named`: of five originals the third still gets a
        // comma, because "and 2 more" follows it.
        const bool last = i + 1 == originals.size();
        text += (i == 0 ? "" : last ? " and " : ", ") + originals[i];
    }
    if (originals.size() > named)
        text += " and " + std::to_string(originals.size() - named) + " more";
    return text;
}

// One reason of several, said of the originals it holds for.
std::string reasonOf(const SaveSession::Question& question,
                     const std::vector<std::string>& originals) {
    const bool one = originals.size() == 1;
    const auto names = listed(originals);
    switch (question.kind) {
        case Kind::chosen:
            return "";
        case Kind::notWritable:
            return "Veltrin can't write in the folder" + std::string(one ? " of " : "s of ") +
                   names + ". ";
        case Kind::temporary:
            return (one ? "The original " + names + " is in a folder "
                        : "The originals " + names + " are in folders ") +
                   PlatformWording::emptiedFolders +
                   (one ? ", so a copy next to it would disappear. "
                        : ", so copies next to them would disappear. ");
        case Kind::failed:
            break;
    }
    return (one ? "The copy of " + names + " wasn't saved beside it. "
                : "The copies of " + names + " weren't saved beside them. ") +
           closed(question.failure);
}

// Each reason of `copies` with the originals it holds for, in the order the reasons first come.
std::string reasonsOf(const std::vector<SaveSession::Asked>& copies) {
    // Questions are equal when both kind and failure text match, so two copies that failed with
    // different sentences give two reasons, while equal ones share a single sentence.
    std::vector<SaveSession::Question> reasons;
    for (const auto& copy : copies)
        if (std::find(reasons.begin(), reasons.end(), copy.why) == reasons.end())
            reasons.push_back(copy.why);
    std::string text;
    for (const auto& why : reasons) {
        std::vector<std::string> originals;
        for (const auto& copy : copies)
            if (copy.why == why)
                originals.push_back(copy.original);
        text += reasonOf(why, originals);
    }
    return text;
}

std::string choosing(std::size_t copies, bool smaller) {
    return "Choose where to save the " + std::string(smaller ? "smaller " : "") +
           (copies <= 1 ? "copy" : "copies that can't go next to their originals") +
           ". Existing files are never replaced.";
}

std::optional<SaveSession::Outcome> refusedBy(const SaveSession::OriginalCheck& original) {
    // An empty check counts as no objection; calling an empty std::function would throw
    // std::bad_function_call.
    return original ? original() : std::nullopt;
}

// The sentence a failed publication shows: its own for a VeltrinError, the saving sentence of
// the system error otherwise.
std::string sentenceOf(std::exception_ptr error) {
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr, so that the handlers
        // below can sort it.
        std::rethrow_exception(error);
    } catch (const VeltrinError& refusal) {
        return refusal.sentence();
    } catch (...) {
        return Publication::saveSentence(error);
    }
}

}  // namespace

std::string SaveSession::message(const std::vector<Asked>& copies, bool smaller) {
    return reasonsOf(copies) + choosing(copies.size(), smaller);
}

std::string SaveSession::Question::message(int copies, bool smaller) const {
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number and select the plural wording.
    return reason(*this) + choosing(static_cast<std::size_t>(std::max(copies, 0)), smaller);
}

std::optional<SaveSession::Question::Kind> SaveSession::knownObstacle(const Effects& effects,
                                                                      const fs::path& source) {
    const auto folder = source.parent_path();
    // Writability is asked first, so a folder that is both unwritable and temporary is reported as
    // notWritable.
    if (!effects.isWritable(folder))
        return Question::Kind::notWritable;
    if (effects.isTemporary(folder))
        return Question::Kind::temporary;
    return std::nullopt;
}

SaveSession::Outcome SaveSession::save(const fs::path& artifact, const fs::path& source,
                                       bool choosingFolder, const OriginalCheck& original) {
    try {
        return attempt(artifact, source, choosingFolder, original);
    } catch (const Stopped&) {
        // Catches a stop from any step of the attempt, including the folder checks. It leaves
        // isCancelled() as it was, so unlike a cancelled question it does not end the later
        // copies.
        return Outcome::cancelled();
    }
}

SaveSession::Outcome SaveSession::attempt(const fs::path& artifact, const fs::path& source,
                                          bool choosingFolder, const OriginalCheck& original) {
    // Comes before the original's check, so after a cancelled question the remaining copies end
    // without any effect being called.
    if (isCancelled())
        return Outcome::cancelled();
    if (auto refused = refusedBy(original))
        return *refused;
    if (choosingFolder)
        return elsewhere({Kind::chosen, {}}, artifact, source, original);
    if (const auto obstacle = knownObstacle(effects_, source))
        return elsewhere({*obstacle, {}}, artifact, source, original);
    auto outcome =
        publish(artifact, source, source.parent_path(), Publication::Naming::besideOriginal);
    // A failed publication beside the original is not final: its sentence becomes the reason in
    // the question. A failure in the chosen folder is returned by elsewhere() as it is, without a
    // second question.
    if (outcome.kind == Outcome::Kind::failed)
        return elsewhere({Kind::failed, outcome.sentence}, artifact, source, original);
    return outcome;
}

SaveSession::Outcome SaveSession::elsewhere(const Question& question, const fs::path& artifact,
                                            const fs::path& source, const OriginalCheck& original) {
    // The outer optional says whether the user was asked, the inner one whether a folder was
    // given. Only the first copy to get here asks; for later ones the question passed in goes
    // unused.
    if (!answer_) {
        ++questions_;
        answer_ = ask_(question, source);
    }
    if (!answer_->has_value())
        return Outcome::cancelled();
    // The question may stay open for long: the original is looked at again.
    if (auto refused = refusedBy(original))
        return *refused;
    const auto& folder = **answer_;
    // The user may pick the original's own folder, and then the copy must be named as one placed
    // beside its original.
    const bool same = effects_.isSameFolder(folder, source.parent_path());
    return publish(artifact, source, folder,
                   same ? Publication::Naming::besideOriginal : Publication::Naming::originalName);
}

SaveSession::Outcome SaveSession::publish(const fs::path& artifact, const fs::path& source,
                                          const fs::path& folder, Publication::Naming naming) {
    try {
        return Outcome::saved(
            effects_.publish(artifact, source.filename().string(), folder, naming));
    } catch (const Stopped&) {
        // Has to stand before the catch-all, which would turn the stop into a failure and so make
        // attempt() ask for a folder.
        throw;
    } catch (...) {
        return Outcome::failed(sentenceOf(std::current_exception()));
    }
}

}  // namespace veltrin
