/*
 * Lets the PDF job drive an InPlaceLadder through the InPlaceImageLadder interface. The maker
 * looks for the ladder's tools first and gives a null pointer without them; otherwise it moves
 * them into one BuiltLadder. That object's run, report and stoppedByTime all go to the same
 * ladder_, so the report asked for after a run without a copy comes from the ladder that ran.
 */
#include "VeltrinWorker/pdf/InPlaceLadderStep.h"

#include "VeltrinWorker/pdf/ladder/InPlaceLadder.h"

namespace veltrin {
namespace {

// The job's view of the built ladder.
class BuiltLadder final : public InPlaceImageLadder {
  public:
    BuiltLadder(const InPlaceLadderInputs& inputs, InPlaceLadder::Tools tools)
        : ladder_(inputs.job, inputs.rules, inputs.objects, inputs.pages, std::move(tools)) {
        // Set after construction and before the job can call run; inputs is const, so the callback
        // is copied.
        ladder_.progress = inputs.progress;
    }

    std::optional<InPlaceLadderOutcome> run(const std::filesystem::path& original,
                                            bool evidence) override {
        auto outcome = ladder_.run(original, evidence);
        if (!outcome)
            return std::nullopt;
        return InPlaceLadderOutcome{std::move(outcome->file), std::move(outcome->replacements),
                                    std::move(outcome->report)};
    }

    nlohmann::json report() const override { return ladder_.report(); }
    bool stoppedByTime() const override { return ladder_.stoppedByTime(); }

  private:
    InPlaceLadder ladder_;
};

}  // namespace

InPlaceLadderMaker builtInPlaceLadder() {
    return [](const InPlaceLadderInputs& inputs) -> std::unique_ptr<InPlaceImageLadder> {
        auto tools = InPlaceLadder::tools(inputs.job);
        if (!tools)
            return nullptr;
        return std::make_unique<BuiltLadder>(inputs, std::move(*tools));
    };
}

}  // namespace veltrin
