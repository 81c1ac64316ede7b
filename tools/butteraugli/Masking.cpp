#include "butteraugli/Masking.h"

#include <algorithm>
#include <cmath>

#include "butteraugli/GaussianBlur.h"
#include "ssimulacra2/FusedFloat.h"

namespace veltrin::butteraugli {
namespace {

// sqrt(6.19 |v| + bias) − sqrt(bias): near linear for small activity, a square root beyond.
Plane compressed(const Plane& activity) {
    constexpr float kMul = 6.19424080439f;
    const float bias = kMul * 12.61050594197f;
    const float sqrtBias = std::sqrt(bias);
    Plane out(activity.width, activity.height);
    forEachRow(activity.height, [&](int y) {
        const float* in = activity.row(y);
        float* o = out.row(y);
        for (int x = 0; x < activity.width; ++x) {
            o[x] = std::sqrt(kMul * std::fabs(in[x]) + bias) - sqrtBias;
        }
    });
    return out;
}

// Keeps the three smallest values seen, smallest first.
void keepSmallest(float v, float& min0, float& min1, float& min2) {
    if (v < min2) {
        if (v < min0) {
            min2 = min1;
            min1 = min0;
            min0 = v;
        } else if (v < min1) {
            min2 = min1;
            min1 = v;
        } else {
            min2 = v;
        }
    }
}

// Each value replaced by a weighted mean of the three smallest among it and its eight
// neighbours three pixels away: masking only counts where the surroundings are busy too.
Plane eroded(const Plane& from) {
    constexpr int kStep = 3;
    Plane to(from.width, from.height);
    forEachRow(from.height, [&](int y) {
        for (int x = 0; x < from.width; ++x) {
            float min0 = from.row(y)[x];
            float min1 = 2 * min0;
            float min2 = min1;
            for (int dx : {-kStep, kStep}) {
                if (x + dx < 0 || x + dx >= from.width) {
                    continue;
                }
                keepSmallest(from.row(y)[x + dx], min0, min1, min2);
                if (y >= kStep) {
                    keepSmallest(from.row(y - kStep)[x + dx], min0, min1, min2);
                }
                if (y + kStep < from.height) {
                    keepSmallest(from.row(y + kStep)[x + dx], min0, min1, min2);
                }
            }
            if (y >= kStep) {
                keepSmallest(from.row(y - kStep)[x], min0, min1, min2);
            }
            if (y + kStep < from.height) {
                keepSmallest(from.row(y + kStep)[x], min0, min1, min2);
            }
            to.row(y)[x] = 0.45f * min0 + 0.3f * min1 + 0.25f * min2;
        }
    });
    return to;
}

// 1 / (17.8 × log(80) / log(255)), in single precision as the published constants are.
const float kGlobalScale = float(1.0 / double(17.8f * 0.79079917404f));

float maskingFactor(double offset, double scaler, double mul, float mask) {
    const double c = mul / ((scaler * mask) + offset);
    const double factor = kGlobalScale * (1.0 + c);
    return float(factor * factor);
}

}  // namespace

Plane activity(const Plane& highX, const Plane& ultraX, const Plane& highY, const Plane& ultraY) {
    Plane out(highX.width, highX.height);
    forEachRow(out.height, [&](int y) {
        const float* hx = highX.row(y);
        const float* ux = ultraX.row(y);
        const float* hy = highY.row(y);
        const float* uy = ultraY.row(y);
        float* o = out.row(y);
        for (int x = 0; x < out.width; ++x) {
            const float dx = (ux[x] + hx[x]) * 2.5f;
            const float dy = uy[x] * 0.4f + hy[x] * 0.4f;
            o[x] = std::sqrt(dx * dx + dy * dy);
        }
    });
    return out;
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
    forEachRow(mask.height, [&](int y) {
        const float* m = mask.row(y);
        const float* low = lowSum.row(y);
        float* high = highSum.row(y);
        for (int x = 0; x < mask.width; ++x) {
            const float highFactor =
                maskingFactor(0.829591754942, 0.451936922203, 2.5485944793, m[x]);
            const float lowFactor =
                maskingFactor(0.20025578522, 3.87449418804, 0.505054525019, m[x]);
            high[x] = std::sqrt(low[x] * lowFactor + high[x] * highFactor);
        }
    });
}

}  // namespace veltrin::butteraugli
