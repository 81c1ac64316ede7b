#include "VeltrinCore/queue/SaveSession.h"

#include <algorithm>
#include <exception>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/PlatformWording.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace fs = std::filesystem;

namespace {

std::string reason(const SaveSession::Question& question) {
    using Kind = SaveSession::Question::Kind;
    switch (question.kind) {
        case Kind::chosen:
            return "";
        case Kind::notWritable:
            return "Veltrin can't write in the original's folder. ";
        case Kind::temporary:
            return std::string(PlatformWording::temporaryFolderReason) + " ";
        case Kind::failed:
            break;
    }
    if (question.failure.ends_with('.'))
        return question.failure + " ";
    return question.failure + ". ";
}

bool stillHolds(const SaveSession::SourceCheck& unchanged) {
    return !unchanged || unchanged();
}

// The sentence a failed publication shows: its own for a VeltrinError, the saving sentence of
// the system error otherwise.
std::string sentenceOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const VeltrinError& refusal) {
        return refusal.sentence();
    } catch (...) {
        return Publication::saveSentence(error);
    }
}

// "Copy of a.jpg.", "Copies of a.jpg and b.png.", "Copies of a.jpg, b.png, c.webp and 2 more."
std::string naming(const std::vector<std::string>& originals) {
    const auto named = std::min(originals.size(), SaveSession::Question::originalsNamed);
    std::string text = originals.size() == 1 ? "Copy of " : "Copies of ";
    for (std::size_t i = 0; i < named; ++i) {
        const bool last = i + 1 == originals.size();
        text += (i == 0 ? "" : last ? " and " : ", ") + originals[i];
    }
    if (originals.size() > named)
        text += " and " + std::to_string(originals.size() - named) + " more";
    return text + ".";
}

}  // namespace

std::string SaveSession::Question::message(const std::vector<std::string>& originals,
                                           bool smaller) const {
    const auto text = message(static_cast<int>(originals.size()), smaller);
    return originals.empty() ? text : text + " " + naming(originals);
}

std::string SaveSession::Question::message(int copies, bool smaller) const {
    return reason(*this) + "Choose where to save the " + (smaller ? "smaller " : "") +
           (copies <= 1 ? "copy" : "copies that can't go next to their originals") +
           ". Existing files are never replaced.";
}

std::optional<SaveSession::Question::Kind> SaveSession::knownObstacle(const Effects& effects,
                                                                      const fs::path& source) {
    const auto folder = source.parent_path();
    if (!effects.isWritable(folder))
        return Question::Kind::notWritable;
    if (effects.isTemporary(folder))
        return Question::Kind::temporary;
    return std::nullopt;
}

SaveSession::Outcome SaveSession::save(const fs::path& artifact, const fs::path& source,
                                       bool choosingFolder, const SourceCheck& unchanged) {
    using Kind = Question::Kind;
    if (isCancelled())
        return Outcome::cancelled();
    if (!stillHolds(unchanged))
        return Outcome::failed(Refusals::sourceChanged);
    if (choosingFolder)
        return elsewhere({Kind::chosen, {}}, artifact, source, unchanged);
    if (const auto obstacle = knownObstacle(effects_, source))
        return elsewhere({*obstacle, {}}, artifact, source, unchanged);
    auto outcome =
        publish(artifact, source, source.parent_path(), Publication::Naming::besideOriginal);
    if (outcome.kind == Outcome::Kind::failed)
        return elsewhere({Kind::failed, outcome.sentence}, artifact, source, unchanged);
    return outcome;
}

SaveSession::Outcome SaveSession::elsewhere(const Question& question, const fs::path& artifact,
                                            const fs::path& source, const SourceCheck& unchanged) {
    if (!answer_) {
        ++questions_;
        answer_ = ask_(question, source);
    }
    if (!answer_->has_value())
        return Outcome::cancelled();
    // The question may stay open for long: the original is looked at again.
    if (!stillHolds(unchanged))
        return Outcome::failed(Refusals::sourceChanged);
    const auto& folder = **answer_;
    const bool same = effects_.isSameFolder(folder, source.parent_path());
    return publish(artifact, source, folder,
                   same ? Publication::Naming::besideOriginal : Publication::Naming::originalName);
}

SaveSession::Outcome SaveSession::publish(const fs::path& artifact, const fs::path& source,
                                          const fs::path& folder, Publication::Naming naming) {
    try {
        return Outcome::saved(
            effects_.publish(artifact, source.filename().string(), folder, naming));
    } catch (...) {
        return Outcome::failed(sentenceOf(std::current_exception()));
    }
}

}  // namespace veltrin
