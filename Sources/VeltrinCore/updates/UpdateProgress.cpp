/*
 * Folds install events into one bar value. Events set the phase or the byte totals, and those that
 * show headway propose a fraction to `advance`, which keeps the larger of old and new.
 */
#include "VeltrinCore/updates/UpdateProgress.h"

#include <algorithm>
#include <cmath>

namespace veltrin {

std::string UpdateProgress::title() const {
    return phase == Phase::downloading ? "Downloading update…" : "Installing update…";
}

bool UpdateProgress::isIndeterminate() const {
    return phase == Phase::installing || (phase == Phase::downloading && expected == 0);
}

void UpdateProgress::advance(double candidate) {
    fraction = std::max(fraction, candidate);
}

void UpdateProgress::apply(const Event& event) {
    using Kind = Event::Kind;
    switch (event.kind) {
        case Kind::expectedLength:
            expected = event.bytes;
            return;
        case Kind::received:
            phase = Phase::downloading;
            received += event.bytes;
            // With 100 bytes expected and 50 received the bar stands at 0.5 * 0.85 = 0.425. Bytes
            // beyond the announced length are capped at 0.85, and without a length the bar stays
            // where it is.
            if (expected != 0)
                advance(std::min(double(received) / double(expected), 1.0) * downloadShare);
            return;
        case Kind::extracting: {
            phase = Phase::extracting;
            // Half extracted gives 0.85 + 0.5 * 0.15 = 0.925. The test is written `!(x > 0)`
            // because it also catches NaN.
            const double x = event.extraction;
            // Zero, negative or not finite: extraction has only just begun.
            advance(!(x > 0) || !std::isfinite(x)
                        ? downloadShare
                        : downloadShare + std::min(x, 1.0) * (1 - downloadShare));
            return;
        }
        case Kind::downloadStarted:
            *this = UpdateProgress{};
            return;
        case Kind::installing:
            phase = Phase::installing;
            advance(1);
            return;
    }
}

}  // namespace veltrin
