#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Publication.h"

namespace veltrin {

// One Save or Save All command: where each copy goes. A copy goes beside its original unless
// that folder cannot be written, is one the system empties by itself, publishing there fails,
// or the user asked to choose; then the user is asked for a folder once, and that answer (a
// folder or a cancel) serves every later copy of the command. Pure: asking, judging folders and
// publishing are the effects it is given. Never replaces a file: publishing never does.
class SaveSession {
  public:
    // Why a folder is asked for.
    struct Question {
        enum class Kind { failed, chosen, notWritable, temporary };
        Kind kind = Kind::chosen;
        std::string failure;  // the failed save's sentence, for `failed`

        // How many originals the folder panel names before it says how many more there are.
        static constexpr std::size_t originalsNamed = 3;

        // The folder panel's text for a command saving `copies` copies, called smaller when
        // `smaller` (a copy the user asked for in another format may weigh more).
        std::string message(int copies, bool smaller) const;
        bool operator==(const Question&) const = default;
    };

    // A copy the folder panel asks for: its original's file name and why it cannot go beside
    // that original.
    struct Asked {
        std::string original;
        Question why;
    };
    // The folder panel's text for the copies it asks for, in the command's order (the first is
    // the copy that asked): each reason, in the order they first come, names the originals it
    // holds for ("Veltrin can't write in the folders of a.jpg, b.png, c.webp and 2 more."), then
    // what to choose. A copy the user chose to place has no reason, and its original is the one
    // the user just acted on.
    static std::string message(const std::vector<Asked>& copies, bool smaller);

    struct Outcome {
        enum class Kind { saved, failed, cancelled };
        Kind kind = Kind::cancelled;
        std::filesystem::path url;  // the published copy, when saved
        std::string sentence;       // why it failed, when failed

        static Outcome saved(std::filesystem::path url) {
            return {Kind::saved, std::move(url), {}};
        }
        static Outcome failed(std::string sentence) {
            return {Kind::failed, {}, std::move(sentence)};
        }
        static Outcome cancelled() { return {}; }
        bool operator==(const Outcome&) const = default;
    };

    // Asks the user for a folder for the copy of the original `source`, the first copy of the
    // command that cannot go beside its original; nothing means the user cancelled.
    using Ask = std::function<std::optional<std::filesystem::path>(
        const Question&, const std::filesystem::path& source)>;
    // Whether the copy's original lets it be saved now: nothing when it does, else the outcome
    // the save ends with (failed with the sentence that says why, or cancelled).
    using OriginalCheck = std::function<std::optional<Outcome>()>;

    // What the session needs of the file system. `publish` copies an artifact into a folder
    // under a name for the source's name, throwing VeltrinError with the sentence to show. Any
    // of them may throw Stopped: the user stopped waiting for it.
    struct Effects {
        std::function<bool(const std::filesystem::path& folder)> isWritable;
        std::function<bool(const std::filesystem::path& folder)> isTemporary;
        std::function<bool(const std::filesystem::path&, const std::filesystem::path&)>
            isSameFolder;
        std::function<std::filesystem::path(
            const std::filesystem::path& artifact, const std::string& sourceName,
            const std::filesystem::path& folder, Publication::Naming naming)>
            publish;
    };

    // Thrown by an effect the user stopped waiting for: that copy's save ends cancelled, and the
    // command goes on.
    struct Stopped {};

    SaveSession(Ask ask, Effects effects) : ask_(std::move(ask)), effects_(std::move(effects)) {}

    // Why a copy of `source` cannot go beside it, known before trying: its folder cannot be
    // written (notWritable) or is one the system empties by itself (temporary). Nothing when it
    // may go there.
    static std::optional<Question::Kind> knownObstacle(const Effects& effects,
                                                       const std::filesystem::path& source);

    // Saves the copy `artifact` of the original `source`. Never throws. `original`, when
    // given, is asked before anything else and again once a folder was chosen: when it gives
    // an outcome, nothing is written and that is the outcome, without asking for a folder.
    Outcome save(const std::filesystem::path& artifact, const std::filesystem::path& source,
                 bool choosingFolder, const OriginalCheck& original = {});
    // The user was asked and cancelled: the command ends.
    bool isCancelled() const { return answer_.has_value() && !answer_->has_value(); }
    int questions() const { return questions_; }

  private:
    Outcome attempt(const std::filesystem::path& artifact, const std::filesystem::path& source,
                    bool choosingFolder, const OriginalCheck& original);
    Outcome elsewhere(const Question& question, const std::filesystem::path& artifact,
                      const std::filesystem::path& source, const OriginalCheck& original);
    Outcome publish(const std::filesystem::path& artifact, const std::filesystem::path& source,
                    const std::filesystem::path& folder, Publication::Naming naming);

    Ask ask_;
    Effects effects_;
    std::optional<std::optional<std::filesystem::path>> answer_;
    int questions_ = 0;
};

}  // namespace veltrin
