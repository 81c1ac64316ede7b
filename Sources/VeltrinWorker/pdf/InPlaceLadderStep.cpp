#include "VeltrinWorker/pdf/InPlaceLadderStep.h"

namespace veltrin {

InPlaceLadderMaker builtInPlaceLadder() {
    // This build has no in-place ladder yet: the job reports a ladder that cannot start.
    return [](const InPlaceLadderInputs&) { return std::unique_ptr<InPlaceImageLadder>(); };
}

}  // namespace veltrin
