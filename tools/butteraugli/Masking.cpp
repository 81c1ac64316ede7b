#include "butteraugli/Masking.h"

#include <algorithm>
#include <cmath>

#include "butteraugli/GaussianBlur.h"
#include "ssimulacra2/FusedFloat.h"

namespace veltrin::butteraugli {
namespace {

// sqrt(6.19 |v| + bias) − sqrt(bias): near linear for small activity, a square root beyond.
VELTRIN_FAST_KERNEL
void compressedRow(const float* in, int width, float* __restrict out) {
    constexpr float kMul = 6.19424080439f;
    const float bias = kMul * 12.61050594197f;
    const float sqrtBias = std::sqrt(bias);
    for (int x = 0; x < width; ++x) {
        out[x] = std::sqrt(kMul * std::fabs(in[x]) + bias) - sqrtBias;
    }
}

Plane compressed(const Plane& activity) {
    Plane out(activity.width, activity.height);
    forEachRow(activity.height,
               [&](int y) { compressedRow(activity.row(y), activity.width, out.row(y)); });
    return out;
}

// Keeps the three smallest values seen, smallest first. Without branches, so that rows vectorise;
// equal values make any order of insertion give the same three.
[[gnu::always_inline]] inline void keepSmallest(float v, float& min0, float& min1, float& min2) {
    const float above0 = std::max(min0, v);
    min0 = std::min(min0, v);
    const float above1 = std::max(min1, above0);
    min1 = std::min(min1, above0);
    min2 = std::min(min2, above1);
}

// The weighted mean of the three smallest among `centre` and the neighbours three pixels away
// that `at(dx, dy)` gives (`left`, `right`, `up`, `down`: which of them lie inside the plane).
template <typename At>
[[gnu::always_inline]] inline float erodedValue(float centre, const At& at, bool left, bool right,
                                                bool up, bool down) {
    constexpr int kStep = 3;
    float min0 = centre;
    float min1 = 2 * min0;
    float min2 = min1;
    for (int dy : {-kStep, 0, kStep}) {
        if ((dy < 0 && !up) || (dy > 0 && !down)) {
            continue;
        }
        for (int dx : {-kStep, 0, kStep}) {
            if ((dx < 0 && !left) || (dx > 0 && !right) || (dx == 0 && dy == 0)) {
                continue;
            }
            keepSmallest(at(dx, dy), min0, min1, min2);
        }
    }
    return 0.45f * min0 + 0.3f * min1 + 0.25f * min2;
}

// Row y of the eroded plane where all eight neighbours lie inside `from`, for x in
// [first, last).
VELTRIN_FAST_KERNEL
void erodedInside(const Plane& from, int y, int first, int last, float* __restrict out) {
    constexpr int kStep = 3;
    const float* __restrict up = from.row(y - kStep);
    const float* __restrict centre = from.row(y);
    const float* __restrict down = from.row(y + kStep);
    for (int x = first; x < last; ++x) {
        float min0 = centre[x];
        float min1 = 2 * min0;
        float min2 = min1;
        keepSmallest(centre[x - kStep], min0, min1, min2);
        keepSmallest(up[x - kStep], min0, min1, min2);
        keepSmallest(down[x - kStep], min0, min1, min2);
        keepSmallest(centre[x + kStep], min0, min1, min2);
        keepSmallest(up[x + kStep], min0, min1, min2);
        keepSmallest(down[x + kStep], min0, min1, min2);
        keepSmallest(up[x], min0, min1, min2);
        keepSmallest(down[x], min0, min1, min2);
        out[x] = 0.45f * min0 + 0.3f * min1 + 0.25f * min2;
    }
}

// Each value replaced by a weighted mean of the three smallest among it and its eight
// neighbours three pixels away: masking only counts where the surroundings are busy too. Values
// are never negative, so twice the centre stands for the neighbours outside the plane.
Plane eroded(const Plane& from) {
    constexpr int kStep = 3;
    Plane to(from.width, from.height);
    forEachRow(from.height, [&](int y) {
        float* out = to.row(y);
        const bool up = y >= kStep;
        const bool down = y + kStep < from.height;
        auto edge = [&](int x) {
            const auto at = [&](int dx, int dy) { return from.row(y + dy)[x + dx]; };
            out[x] = erodedValue(from.row(y)[x], at, x >= kStep, x + kStep < from.width, up, down);
        };
        if (!up || !down || from.width <= 2 * kStep) {
            for (int x = 0; x < from.width; ++x) {
                edge(x);
            }
            return;
        }
        for (int x = 0; x < kStep; ++x) {
            edge(x);
        }
        erodedInside(from, y, kStep, from.width - kStep, out);
        for (int x = from.width - kStep; x < from.width; ++x) {
            edge(x);
        }
    });
    return to;
}

// 1 / (17.8 × log(80) / log(255)), in single precision as the published constants are.
const float kGlobalScale = float(1.0 / double(17.8f * 0.79079917404f));

[[gnu::always_inline]] inline float maskingFactor(double offset, double scaler, double mul,
                                                  float mask) {
    const double c = mul / ((scaler * mask) + offset);
    const double factor = kGlobalScale * (1.0 + c);
    return float(factor * factor);
}

VELTRIN_FAST_KERNEL
void activityOfYRow(const float* hy, int width, float* __restrict uy) {
    for (int x = 0; x < width; ++x) {
        uy[x] = uy[x] * 0.4f + hy[x] * 0.4f;
    }
}

VELTRIN_FAST_KERNEL
void activityRow(const float* hx, const float* ux, int width, float* __restrict dy) {
    for (int x = 0; x < width; ++x) {
        const float dx = (ux[x] + hx[x]) * 2.5f;
        dy[x] = std::sqrt(dx * dx + dy[x] * dy[x]);
    }
}

VELTRIN_FAST_KERNEL
void combinedRow(const float* mask, const float* low, int width, float* __restrict high) {
    for (int x = 0; x < width; ++x) {
        const float highFactor =
            maskingFactor(0.829591754942, 0.451936922203, 2.5485944793, mask[x]);
        const float lowFactor =
            maskingFactor(0.20025578522, 3.87449418804, 0.505054525019, mask[x]);
        high[x] = std::sqrt(low[x] * lowFactor + high[x] * highFactor);
    }
}

}  // namespace

void toActivityOfY(Plane& ultraY, const Plane& highY) {
    forEachRow(ultraY.height,
               [&](int y) { activityOfYRow(highY.row(y), ultraY.width, ultraY.row(y)); });
}

void toActivity(Plane& partOfY, const Plane& highX, const Plane& ultraX) {
    forEachRow(partOfY.height, [&](int y) {
        activityRow(highX.row(y), ultraX.row(y), partOfY.width, partOfY.row(y));
    });
}

Plane masking(const Plane& referenceActivity, const Plane& candidateActivity, Plane& highSum) {
    constexpr float kRadius = 2.7f;
    const Plane reference = blurred(compressed(referenceActivity), kRadius);
    const Plane candidate = blurred(compressed(candidateActivity), kRadius);
    forEachRow(highSum.height, [&](int y) {
        const float* r = reference.row(y);
        const float* c = candidate.row(y);
        float* sum = highSum.row(y);
        for (int x = 0; x < highSum.width; ++x) {
            const float d = r[x] - c[x];
            sum[x] += 10.0f * d * d;
        }
    });
    return eroded(reference);
}

void combineIntoDiffmap(const Plane& mask, const Plane& lowSum, Plane& highSum) {
    forEachRow(mask.height,
               [&](int y) { combinedRow(mask.row(y), lowSum.row(y), mask.width, highSum.row(y)); });
}

}  // namespace veltrin::butteraugli
