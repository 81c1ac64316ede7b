#include "VeltrinMedia/colour/ToneMapTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "VeltrinCore/base/VeltrinError.h"
#include "VeltrinCore/wording/Refusals.h"

namespace veltrin {

namespace {

// 16 codes between nodes keep the table within a few levels of the graph where the PQ and HLG
// curves are steepest; sampling it costs one 4225 × 65 picture.
constexpr int kNodes = 65;
constexpr float kCodesPerStep = 16;
constexpr int kCrStep = 4, kCbStep = kNodes * kCrStep, kYStep = kNodes * kCbStep;
// A few threads: a 4K picture then takes about what a 1080p one takes on one.
constexpr int kStripes = 4;
constexpr int kRowsPerStripe = 64;

[[noreturn]] void unmappable() {
    throw VeltrinError(FailureKind::refusal, Refusals::videoNoPicture);
}

// Linear R, G, B and a pad, added and scaled together.
typedef float Light __attribute__((vector_size(16)));

float blend(float from, float to, float weight) {
    return from + (to - from) * weight;
}

// The graph writes BT.709 as zimg renders it for a display: BT.1886's inverse, the 1/2.4 power
// of linear light, negative light as 0. The table keeps the light itself, negative in a channel
// where a colour lies outside BT.709: a node holding 0 there would lift the channel between it
// and a lit node, where the graph keeps it black.
// The 8-bit level of linear light in [0, 1], looked up by the light's square root, in steps that
// move the written value by at most a tenth of a level, even at black.
constexpr int kEncodeSteps = 16383;

const std::array<std::uint8_t, kEncodeSteps + 1>& encoding() {
    static const auto table = [] {
        std::array<std::uint8_t, kEncodeSteps + 1> levels{};
        for (int i = 0; i <= kEncodeSteps; ++i) {
            float root = static_cast<float>(i) / kEncodeSteps;
            levels[i] = static_cast<std::uint8_t>(std::lround(std::pow(root, 2 / 2.4f) * 255));
        }
        return levels;
    }();
    return table;
}

std::uint16_t nodeCode(int node) {
    return static_cast<std::uint16_t>(std::min(node * static_cast<int>(kCodesPerStep), 1023));
}

// How a picture's 10-bit samples lie in memory.
struct Layout {
    int chromaShiftX = 0, chromaShiftY = 0;
    bool interleaved = false;  // Cb and Cr alternate in one plane (P010)
    float scale = 1;           // from a stored sample to its 10-bit code
};

std::optional<Layout> layoutOf(int format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P10LE:
            return Layout{1, 1};
        case AV_PIX_FMT_YUV422P10LE:
            return Layout{1, 0};
        case AV_PIX_FMT_YUV444P10LE:
            return Layout{0, 0};
        case AV_PIX_FMT_P010LE:
            return Layout{1, 1, true, 1.0f / 64};
        default:
            return std::nullopt;
    }
}

// Where the first chroma sample lies, in luma samples, as the graph reads the picture's
// chroma location (co-sited on the left and centred between rows unless it says otherwise).
double horizontalSiting(AVChromaLocation location) {
    switch (location) {
        case AVCHROMA_LOC_CENTER:
        case AVCHROMA_LOC_TOP:
        case AVCHROMA_LOC_BOTTOM:
            return 0.5;
        default:
            return 0;
    }
}

double verticalSiting(AVChromaLocation location) {
    switch (location) {
        case AVCHROMA_LOC_TOPLEFT:
        case AVCHROMA_LOC_TOP:
            return 0;
        case AVCHROMA_LOC_BOTTOMLEFT:
        case AVCHROMA_LOC_BOTTOM:
            return 1;
        default:
            return 0.5;
    }
}

const std::uint16_t* samples(const AVFrame* picture, int plane, int row) {
    return reinterpret_cast<const std::uint16_t*>(picture->data[plane] +
                                                  picture->linesize[plane] * std::ptrdiff_t{row});
}

std::uint16_t* samples(AVFrame* picture, int plane, int row) {
    return reinterpret_cast<std::uint16_t*>(picture->data[plane] +
                                            picture->linesize[plane] * std::ptrdiff_t{row});
}

}  // namespace

// For each luma position along one axis, the two chroma samples it lies between and the
// weight of the second.
struct ToneMapTable::Axis {
    Axis(int lumaSize, int shift, double siting)
        : first(lumaSize), second(lumaSize), weight(lumaSize) {
        int chromaSize = (lumaSize + (1 << shift) - 1) >> shift;
        for (int i = 0; i < lumaSize; ++i) {
            double at = shift == 0 ? i : (i - siting) / (1 << shift);
            int below = static_cast<int>(std::floor(at));
            weight[i] = static_cast<float>(at - below);
            first[i] = std::clamp(below, 0, chromaSize - 1);
            second[i] = std::clamp(below + 1, 0, chromaSize - 1);
        }
    }
    std::vector<int> first, second;
    std::vector<float> weight;
};

// How one picture's samples are found: its layout and chroma siting.
struct ToneMapTable::Reading {
    explicit Reading(const AVFrame* picture)
        : layout(*layoutOf(picture->format)),
          rows(picture->height, layout.chromaShiftY, verticalSiting(picture->chroma_location)),
          columns(picture->width, layout.chromaShiftX, horizontalSiting(picture->chroma_location)) {
    }
    Layout layout;
    Axis rows, columns;
};

ToneMapTable::Key ToneMapTable::keyOf(const AVFrame* picture, HDRTransfer transfer) {
    return {transfer, picture->color_primaries, picture->colorspace,
            picture->color_range == AVCOL_RANGE_JPEG};
}

bool ToneMapTable::takes(const AVFrame* picture) {
    return layoutOf(picture->format).has_value();
}

ToneMapTable::ToneMapTable(const Key& key) : nodes_(std::size_t{kNodes} * kYStep) {
    FFmpegOwned<AVFrame> grid(av_frame_alloc());
    if (!grid)
        unmappable();
    grid->format = AV_PIX_FMT_YUV444P10LE;
    grid->width = kNodes * kNodes;
    grid->height = kNodes;
    grid->color_primaries = key.primaries;
    grid->colorspace = key.matrix;
    grid->color_range = key.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (av_frame_get_buffer(grid.get(), 0) < 0)
        unmappable();
    for (int y = 0; y < kNodes; ++y)
        for (int column = 0; column < grid->width; ++column) {
            samples(grid.get(), 0, y)[column] = nodeCode(y);
            samples(grid.get(), 1, y)[column] = nodeCode(column / kNodes);
            samples(grid.get(), 2, y)[column] = nodeCode(column % kNodes);
        }
    SDRToneMap graph(key.transfer,
                     SDRToneMap::Output{grid->width, grid->height, AV_PIX_FMT_GBRPF32LE, true});
    const AVFrame* mapped = graph.map(grid.get());
    for (int y = 0; y < kNodes; ++y) {
        auto row = [&](int plane) {
            return reinterpret_cast<const float*>(mapped->data[plane] +
                                                  mapped->linesize[plane] * std::ptrdiff_t{y});
        };
        const float *g = row(0), *b = row(1), *r = row(2);
        float* node = nodes_.data() + std::size_t{kYStep} * y;
        for (int column = 0; column < grid->width; ++column, node += kCrStep) {
            node[0] = r[column];
            node[1] = g[column];
            node[2] = b[column];
        }
    }
}

std::vector<std::uint8_t> ToneMapTable::map(const AVFrame* picture) const {
    Reading reading(picture);
    std::vector<std::uint8_t> rgba(std::size_t{4} * picture->width * picture->height);
    int stripes = std::clamp(picture->height / kRowsPerStripe, 1, kStripes);
    auto stripe = [&](int index) {
        mapRows(picture, reading, picture->height * index / stripes,
                picture->height * (index + 1) / stripes, rgba.data());
    };
    std::vector<std::jthread> helpers;
    int index = 1;
    try {
        for (; index < stripes; ++index)
            helpers.emplace_back(stripe, index);
    } catch (const std::system_error&) {
        // Without another thread the rest is done here.
        for (; index < stripes; ++index)
            stripe(index);
    }
    stripe(0);
    return rgba;
}

// Inlined into each build of the row loop.
__attribute__((always_inline)) inline void ToneMapTable::lookUp(float y, float cb, float cr,
                                                                std::uint8_t* pixel) const {
    struct Step {
        float fraction;
        int offset;
    };
    auto step = [](float code, int stride, int& offset) {
        float at = std::min(std::max(code * (1 / kCodesPerStep), 0.0f), kNodes - 1.001f);
        int node = static_cast<int>(at);
        offset += node * stride;
        return Step{at - static_cast<float>(node), stride};
    };
    int offset = 0;
    Step first = step(y, kYStep, offset), second = step(cb, kCbStep, offset),
         third = step(cr, kCrStep, offset);
    // Tetrahedral: from the cell's low corner along its edges in order of the largest fraction.
    if (first.fraction < second.fraction)
        std::swap(first, second);
    if (second.fraction < third.fraction)
        std::swap(second, third);
    if (first.fraction < second.fraction)
        std::swap(first, second);
    const float* node = nodes_.data() + offset;
    auto at = [node](int at) {
        Light light;
        std::memcpy(&light, node + at, sizeof light);
        return light;
    };
    Light corner = at(0), edge = at(first.offset), face = at(first.offset + second.offset),
          far = at(first.offset + second.offset + third.offset);
    Light light = corner + (edge - corner) * first.fraction + (face - edge) * second.fraction +
                  (far - face) * third.fraction;
    const auto& levels = encoding();
    for (int channel = 0; channel < 3; ++channel) {
        float clipped = std::min(std::max(light[channel], 0.0f), 1.0f);
        pixel[channel] = levels[static_cast<std::size_t>(std::sqrt(clipped) * kEncodeSteps + 0.5f)];
    }
    pixel[3] = 255;
}

// The hot loop, also built for processors with AVX2 and FMA (picked when the program starts),
// which reads pictures about half as fast again.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void ToneMapTable::mapRows(
    const AVFrame* picture, const Reading& reading, int first, int last, std::uint8_t* rgba) const {
    const auto& layout = reading.layout;
    int chromaWidth = (picture->width + (1 << layout.chromaShiftX) - 1) >> layout.chromaShiftX;
    std::vector<float> cb(chromaWidth), cr(chromaWidth);
    int step = layout.interleaved ? 2 : 1;
    for (int y = first; y < last; ++y) {
        const std::uint16_t* cbAbove = samples(picture, 1, reading.rows.first[y]);
        const std::uint16_t* cbBelow = samples(picture, 1, reading.rows.second[y]);
        const std::uint16_t* crAbove =
            layout.interleaved ? cbAbove + 1 : samples(picture, 2, reading.rows.first[y]);
        const std::uint16_t* crBelow =
            layout.interleaved ? cbBelow + 1 : samples(picture, 2, reading.rows.second[y]);
        float weight = reading.rows.weight[y];
        for (int j = 0; j < chromaWidth; ++j) {
            cb[j] = blend(cbAbove[j * step], cbBelow[j * step], weight) * layout.scale;
            cr[j] = blend(crAbove[j * step], crBelow[j * step], weight) * layout.scale;
        }
        const std::uint16_t* luma = samples(picture, 0, y);
        std::uint8_t* pixel = rgba + std::size_t{4} * picture->width * y;
        for (int x = 0; x < picture->width; ++x, pixel += 4) {
            int left = reading.columns.first[x], right = reading.columns.second[x];
            float across = reading.columns.weight[x];
            lookUp(luma[x] * layout.scale, blend(cb[left], cb[right], across),
                   blend(cr[left], cr[right], across), pixel);
        }
    }
}

}  // namespace veltrin
