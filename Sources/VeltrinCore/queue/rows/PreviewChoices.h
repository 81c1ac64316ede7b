#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/domain/Alternative.h"
#include "VeltrinCore/domain/Job.h"
#include "VeltrinCore/domain/PreviewSlot.h"

namespace veltrin {

// Where Save writes a copy: the name, and whether beside the original or in a folder the user
// is asked for.
struct SaveTarget {
    std::string name;
    bool besideOriginal = true;

    // The copy `copy` of `job`: beside the original under the "-veltrin" name, or, when the
    // job's Save asks for a folder (Job::savesBesideOriginal), under the original's own name
    // with the copy's extension.
    static SaveTarget of(const Job& job, const Candidate& copy);
    // Where Save writes the copy the job would save now (its chosen copy); nothing without one.
    static std::optional<SaveTarget> ofChosen(const Job& job);
    // "next to the original", or "in a folder you choose".
    std::string place() const;
    // The preview's saving line: "Saves as holiday-veltrin.jpg next to the original".
    std::string line() const;

    bool operator==(const SaveTarget&) const = default;
};

// What the preview offers for one job: a button per copy with its state, which copy shows and
// what saving it writes. Pure; built afresh whenever the sheet, a row or a command needs it.
struct PreviewChoices {
    struct Choice {
        PreviewSlot slot;
        std::string title;
        std::string sizeLabel;              // the copy's size, or its state in words
        bool isSelectable = false;          // the copy exists and can be shown and saved
        std::optional<std::string> saving;  // such as "−37%"
        bool isRequestable = false;         // pressing the button asks for this copy (again)
        bool operator==(const Choice&) const = default;
    };

    // What the comparison area says while nothing shows and a copy is on its way.
    struct Making {
        std::string sentence;  // such as "Making the JPEG copy…"
        // How far it is, 0 to 1, while known: not once it runs past its expected seconds.
        std::optional<double> fraction;
        bool operator==(const Making&) const = default;
    };

    static constexpr const char* videoTitle = "Share copy";
    static constexpr const char* notRequestedLabel = "Click to try";
    // A WebP copy that was made but is no lighter than the main copy: neither shown nor saved.
    static constexpr const char* noLighterThanMainCopy =
        "WebP copy came out no smaller than the Veltrin copy.";

    std::vector<Choice> choices;
    std::optional<PreviewSlot> showing;
    std::string saveTitle = "Save";
    std::optional<SaveTarget> savesAs;  // where saving the showing copy writes
    std::optional<std::string> note;    // what sets the showing copy apart, as its row says
    // Only while nothing shows: the requested copy when it is queued or being made, else the
    // first such copy on offer.
    std::optional<Making> making;

    // `requested` is the slot the user asked to see; it shows when it is selectable.
    PreviewChoices(const Job& job, const std::optional<PreviewSlot>& requested);

    bool offersACopy() const;
    std::optional<std::string> showingTitle() const;
    // "Opens everywhere · click to try" for JPEG, "Click to try" for the others.
    static std::string notRequested(Alternative alternative);
    // What a copy that could be asked for says instead while its original stands away (missing
    // or unreadable at the last look): no copy can be made of it then. Nothing while it is as
    // read.
    static std::optional<const char*> awayOffer(SourceStanding standing);

    bool operator==(const PreviewChoices&) const = default;
};

// The help texts of the Save actions.
namespace SaveHint {

// "Saves <name, or a copy> next to the original. Nothing is replaced.", or "… in a folder you
// choose. …" for a copy that cannot go there.
std::string one(const std::optional<SaveTarget>& savesAs);
// Save All's help over the jobs it saves, by where each copy goes (Job::savesBesideOriginal):
// "Saves each copy next to its original. Nothing is replaced.", "Saves 2 copies next to their
// originals and 1 in a folder you choose. Nothing is replaced." or "Saves each copy in a folder
// you choose. Nothing is replaced."
std::string all(const std::vector<Job>& savable);
// Save All's name for a screen reader, by the same rule: "Save all 3 copies next to their
// originals", "Save all 3 copies, 1 in a folder you choose" or "Save all 3 copies in a folder you
// choose" ("Save the copy …" for one).
std::string allName(const std::vector<Job>& savable);

}  // namespace SaveHint

}  // namespace veltrin
