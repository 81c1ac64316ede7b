/*
 * Holds the details sent along with feedback and words them as one line; the last error is
 * filtered once, at construction, and its raw text is not kept.
 */
#include "VeltrinCore/updates/Diagnostics.h"

#include "VeltrinCore/updates/UnicodeText.h"
#include "VeltrinCore/wording/ErrorFallback.h"

namespace veltrin {

Diagnostics::Diagnostics(std::string version, std::string build, std::string system,
                         std::string model, const std::optional<std::string>& rawLastError)
    : version(std::move(version)),
      build(std::move(build)),
      system(std::move(system)),
      model(std::move(model)) {
    if (!rawLastError)
        return;
    // The filter sees the whole text before the cut; a sentence it gives no form for leaves
    // lastError empty.
    if (auto safe = ErrorFallback::feedbackSentence(*rawLastError))
        lastError = UnicodeText::prefix(*safe, lastErrorLimit);
}

std::string Diagnostics::line() const {
    auto made = "Veltrin " + version + " (" + build + ") · " + system;
    return model.empty() ? made : made + " · " + model;
}

}  // namespace veltrin
