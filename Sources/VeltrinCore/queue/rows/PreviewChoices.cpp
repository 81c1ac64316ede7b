/*
 * Works out what the preview offers for one job: the choices with their labels, the copy that is
 * showing, the copy being made when none can show, and the name and place a save would use. The
 * constructor builds the choices first, draws the selectable and then the previewable slots from
 * them, and only then picks what to show, so each step needs the one before. SaveTarget gives the
 * name and place of a single copy, and SaveHint words the places for one save or for many.
 */
#include "VeltrinCore/queue/rows/PreviewChoices.h"

#include <algorithm>
#include <variant>

#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/domain/ImageFormat.h"
#include "VeltrinCore/domain/Publication.h"
#include "VeltrinCore/queue/WorkEstimate.h"
#include "VeltrinCore/queue/rows/RowPresentation.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinCore/wording/ByteCount.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

// Unlike a row's saving there is no 256-byte floor here.
std::optional<std::string> savingLabel(const Job& job, std::int64_t bytes) {
    // Without a response the original counts as 0 bytes, which the next test turns into no label.
    const std::int64_t original = job.response ? job.response->originalBytes : 0;
    if (original < 1 || bytes >= original)
        return std::nullopt;
    // The fraction is cut off, so the label never overstates: 1000 bytes down to 333 saves 66.7%
    // and shows 66. Less than a whole percent gives no label. Working in long double keeps the
    // multiplication by 100 from overflowing the integer.
    const auto percent = static_cast<std::int64_t>(static_cast<long double>(original - bytes) *
                                                   100 / static_cast<long double>(original));
    if (percent < 1)
        return std::nullopt;
    return "−" + std::to_string(percent) + "%";
}

std::optional<PreviewChoices::Choice> mainChoice(const Job& job) {
    auto own = Candidate::make(job.scratch, job.response);
    if (own) {
        const bool video = job.kind().kind == SourceKind::Case::video;
        return PreviewChoices::Choice{
            PreviewSlot::result(),          video ? PreviewChoices::videoTitle : "Veltrin",
            fileStyleBytes(own->bytes()),   true,
            savingLabel(job, own->bytes()), false};
    }
    // A job that ended without a copy still gets its main choice, one that cannot be selected. In
    // any other state without a copy there is no main choice at all.
    if (job.state == JobState::unchanged)
        return PreviewChoices::Choice{PreviewSlot::result(), "Veltrin", "No smaller copy", false,
                                      std::nullopt,          false};
    return std::nullopt;
}

// A WebP copy that is no lighter than the main copy is not worth offering; its button says so
// instead of vanishing under the user's pointer.
bool outweighsMainCopy(const Job& job, Alternative alternative, const Candidate& made) {
    // Equal size counts as no lighter, and without a main copy there is nothing to compare with,
    // so the WebP copy is offered.
    auto own = Candidate::make(job.scratch, job.response);
    return alternative == Alternative::webp && own && made.bytes() >= own->bytes();
}

// A copy asked for is made from the original: while the original is away none can be, and the
// button that would ask says what lets it instead.
void offerOnlyWithOriginal(const Job& job, PreviewChoices::Choice& choice) {
    // Only a choice that would start new work is changed; a copy already made stays selectable
    // while the original is away.
    if (!choice.isRequestable)
        return;
    if (const auto away = PreviewChoices::awayOffer(job.sourceStanding)) {
        choice.sizeLabel = *away;
        choice.isRequestable = false;
    }
}

// Gives a choice in every case. One never asked for can be requested, a made one can be selected
// unless it outweighs the main copy, a failed one shows its sentence and may be requested again if
// it is retryable, and one queued or running can be neither requested nor selected.
std::optional<PreviewChoices::Choice> alternativeChoice(const Job& job, Alternative alternative) {
    PreviewChoices::Choice choice{PreviewSlot::of(alternative),
                                  std::string(title(alternative)),
                                  "",
                                  false,
                                  std::nullopt,
                                  false};
    auto entry = job.alternatives.find(alternative);
    if (entry == job.alternatives.end()) {
        choice.sizeLabel = PreviewChoices::notRequested(alternative);
        choice.isRequestable = true;
        offerOnlyWithOriginal(job, choice);
        return choice;
    }
    const auto& state = entry->second.value();
    if (auto made = std::get_if<Candidate>(&state)) {
        if (outweighsMainCopy(job, alternative, *made)) {
            choice.sizeLabel = PreviewChoices::noLighterThanMainCopy;
            return choice;
        }
        choice.sizeLabel = fileStyleBytes(made->bytes());
        choice.isSelectable = true;
        choice.saving = savingLabel(job, made->bytes());
    } else if (auto failed = std::get_if<AlternativeState::Failed>(&state)) {
        choice.sizeLabel = failed->sentence;
        choice.isRequestable = entry->second.isRetryable();
        // A retry reads the original too, so the failure's sentence gives way to the away wording
        // when the original cannot be reached.
        offerOnlyWithOriginal(job, choice);
    } else {
        const bool queued = std::holds_alternative<AlternativeState::Queued>(state);
        choice.sizeLabel = queued ? "Queued" : "Making it…";
    }
    return choice;
}

// A HEIC copy is a re-save no judge checked: it shows only when asked for.
bool isPreviewable(const Job& job, const PreviewSlot& slot) {
    auto copy = job.candidate(slot);
    if (!copy)
        return false;
    // The copy's own extension decides, not its slot, so a main result in HEIC is held back just
    // like a HEIC alternative. PDFs and videos are settled first, before the look-up among image
    // formats.
    const auto extension = PathNames::lowercasedExtension(copy->result.artifact.value_or(""));
    if (extension == "pdf" || VideoShare::extensions().contains(extension))
        return true;
    return imageFormatFromFileExtension(extension) != ImageFormat::heic;
}

// "the JPEG copy", "the WebP copy", "the copy that keeps Illustrator editing".
std::string copyCalled(Alternative alternative) {
    if (auto format = target(alternative))
        return "the " + std::string(title(*format)) + " copy";
    return "the copy that keeps Illustrator editing";
}

std::optional<PreviewChoices::Making> makingOf(const Job& job, Alternative alternative) {
    const auto entry = job.alternatives.find(alternative);
    if (entry == job.alternatives.end() || !entry->second.isPending())
        return std::nullopt;
    // Pending but not running means queued, so there is no progress to give. This test also has to
    // come before the std::get below, which throws for any state but Running.
    if (!entry->second.isRunning())
        return PreviewChoices::Making{"Waiting to make " + copyCalled(alternative) + "…", {}};
    auto progress = std::get<AlternativeState::Running>(entry->second.value()).progress;
    // A run past its expected seconds is still going, but nobody knows how far it is.
    if (progress && *progress >= WorkEstimate::elapsedShareCeiling)
        progress.reset();
    return PreviewChoices::Making{"Making " + copyCalled(alternative) + "…", progress};
}

// The copy the user asked to see comes first; if it is not pending, the first pending one in the
// order offered is named instead.
std::optional<PreviewChoices::Making> pendingCopy(const Job& job,
                                                  const std::optional<PreviewSlot>& requested) {
    if (requested && requested->alternative) {
        if (auto asked = makingOf(job, *requested->alternative))
            return asked;
    }
    for (auto alternative : job.offeredAlternatives()) {
        if (auto made = makingOf(job, alternative))
            return made;
    }
    return std::nullopt;
}

}  // namespace

PreviewChoices::PreviewChoices(const Job& job, const std::optional<PreviewSlot>& requested) {
    if (auto main = mainChoice(job))
        choices.push_back(*main);
    for (auto alternative : job.offeredAlternatives()) {
        if (auto choice = alternativeChoice(job, alternative))
            choices.push_back(*choice);
    }
    std::vector<PreviewSlot> selectable;
    for (const auto& choice : choices) {
        if (choice.isSelectable)
            selectable.push_back(choice.slot);
    }
    std::vector<PreviewSlot> previewable;
    std::copy_if(selectable.begin(), selectable.end(), std::back_inserter(previewable),
                 [&](const PreviewSlot& slot) { return isPreviewable(job, slot); });
    const auto has = [](const std::vector<PreviewSlot>& slots, const PreviewSlot& slot) {
        return std::find(slots.begin(), slots.end(), slot) != slots.end();
    };
    // A request needs only a selectable slot, while the defaults below need a previewable one.
    // With a HEIC copy as the only one made, nothing shows until the user picks it. A request for
    // a slot that is not selectable falls through to the defaults.
    if (requested && has(selectable, *requested))
        showing = requested;
    else if (has(previewable, PreviewSlot::result()))
        showing = PreviewSlot::result();
    else if (!previewable.empty())
        showing = previewable.front();
    // making is filled only when no copy shows, so a copy on view is not replaced by word of
    // another still being made.
    if (!showing) {
        making = pendingCopy(job, requested);
        return;
    }
    auto shown = job.candidate(*showing);
    if (!shown)
        return;
    savesAs = SaveTarget::of(job, *shown);
    note = RowPresentation::copyNote(*shown);
}

bool PreviewChoices::offersACopy() const {
    return std::any_of(choices.begin(), choices.end(),
                       [](const Choice& choice) { return choice.isSelectable; });
}

std::optional<std::string> PreviewChoices::showingTitle() const {
    if (!showing)
        return std::nullopt;
    for (const auto& choice : choices) {
        if (choice.slot == *showing)
            return choice.title;
    }
    return std::nullopt;
}

// Nothing means the original was readable as last seen, and the caller then leaves its choice
// requestable.
std::optional<const char*> PreviewChoices::awayOffer(SourceStanding standing) {
    switch (standing) {
        case SourceStanding::missing:
            return Refusals::originalMissingOffer;
        case SourceStanding::unreadable:
            return Refusals::originalUnreadableOffer;
        case SourceStanding::silent:
            return Refusals::originalSilentOffer;
        case SourceStanding::asRead:
            break;
    }
    return std::nullopt;
}

std::string PreviewChoices::notRequested(Alternative alternative) {
    return alternative == Alternative::jpeg ? "Opens everywhere · click to try" : notRequestedLabel;
}

// The name comes from the original and the extension from the copy, so a copy in another format
// does not carry the original's extension. Whether it goes beside the original also picks the
// naming, so name and place have to be derived from the same job.
SaveTarget SaveTarget::of(const Job& job, const Candidate& copy) {
    const auto naming = job.savesBesideOriginal ? Publication::Naming::besideOriginal
                                                : Publication::Naming::originalName;
    const auto artifact = copy.result.artifact.value_or("");
    return {Publication::copyName(job.source.filename().string(), PathNames::extension(artifact), 0,
                                  naming),
            job.savesBesideOriginal};
}

// The same target for the copy the job has chosen, or nothing when it has none.
std::optional<SaveTarget> SaveTarget::ofChosen(const Job& job) {
    const auto candidate = job.chosenCandidate();
    if (!candidate)
        return std::nullopt;
    return of(job, *candidate);
}

std::string SaveTarget::place() const {
    return besideOriginal ? "next to the original" : "in a folder you choose";
}

std::string SaveTarget::line() const {
    return "Saves as " + name + " " + place();
}

namespace {

// How many of the copies Save All writes go beside their originals, and how many to the folder
// its one question asks for.
struct SavePlaces {
    std::size_t beside = 0;
    std::size_t elsewhere = 0;

    explicit SavePlaces(const std::vector<Job>& savable) {
        // The conditional names one of the two fields and the increment lands on that one, so
        // together they always add up to the size of the list, which allName uses as its count.
        for (const auto& job : savable)
            ++(job.savesBesideOriginal ? beside : elsewhere);
    }
};

std::string copies(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " copy" : " copies");
}

}  // namespace

// Without a target the hint stays general: "Saves a copy next to the original. Nothing is
// replaced."
std::string SaveHint::one(const std::optional<SaveTarget>& savesAs) {
    const SaveTarget target = savesAs.value_or(SaveTarget{"a copy", true});
    return "Saves " + target.name + " " + target.place() + ". Nothing is replaced.";
}

// Places are counted only when they differ. With 2 copies beside their originals and 1 elsewhere
// it reads "Saves 2 copies next to their originals and 1 in a folder you choose. Nothing is
// replaced."
std::string SaveHint::all(const std::vector<Job>& savable) {
    const SavePlaces places(savable);
    std::string where;
    if (places.elsewhere == 0)
        where = "each copy next to its original";
    else if (places.beside == 0)
        where = "each copy in a folder you choose";
    else
        where = copies(places.beside) + " next to " +
                (places.beside == 1 ? "its original" : "their originals") + " and " +
                std::to_string(places.elsewhere) + " in a folder you choose";
    return "Saves " + where + ". Nothing is replaced.";
}

std::string SaveHint::allName(const std::vector<Job>& savable) {
    const SavePlaces places(savable);
    const auto count = places.beside + places.elsewhere;
    const auto what = count == 1 ? std::string("Save the copy") : "Save all " + copies(count);
    if (places.elsewhere == 0)
        return what + (count == 1 ? " next to its original" : " next to their originals");
    if (places.beside == 0)
        return what + " in a folder you choose";
    // Reached only with copies in both places, so the count is at least 2 and the plural holds: 3
    // beside and 2 elsewhere give "Save all 5 copies, 2 in a folder you choose".
    return what + ", " + std::to_string(places.elsewhere) + " in a folder you choose";
}

}  // namespace veltrin
