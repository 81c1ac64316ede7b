/*
 * Gives the reminder's second line, empty without a version and otherwise chosen by `busy`.
 */
#include "VeltrinCore/updates/UpdateReminder.h"

namespace veltrin {

std::string UpdateReminder::detail() const {
    if (!version)
        return "";
    return busy ? "Updating restarts Veltrin. Finish or save what is in the list first."
                : "Updating restarts Veltrin.";
}

}  // namespace veltrin
