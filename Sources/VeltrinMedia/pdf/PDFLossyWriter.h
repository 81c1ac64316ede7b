#pragma once

#include <filesystem>

#include "VeltrinCore/pdf/PDFSemanticGraph.h"

namespace veltrin {

// The lossy rewrite of a PDF: every plain image XObject (8 bits per sample, DeviceGray or
// DeviceRGB or an ICC profile of 1 or 3 components, default decoding, no colour-key mask,
// stored raw or with Flate, LZW or RunLength) is stored as a baseline JPEG at quality 82 with
// 4:2:0 chroma (gray stays one component) whenever that is smaller than what it stores now;
// everything else is written as qpdf writes it. Runs on the calling thread with its own QPDF
// object, so several writers may run at once on different documents.
namespace PDFLossyWriter {

inline constexpr int quality = 82;

// Writes the rewrite of `input` to `output` and gives the images it replaced: each one's
// reference in `input` with the digest of the JPEG bytes it now stores, as the object-graph
// proof takes them. An image whose data cannot be decoded is left as it is. Throws
// VeltrinError when qpdf cannot read `input` or write `output`; nothing is left at `output`
// then. Never changes `input`.
PDFSemanticGraph::Replacements write(const std::filesystem::path& input,
                                     const std::filesystem::path& output);

}  // namespace PDFLossyWriter

}  // namespace veltrin
