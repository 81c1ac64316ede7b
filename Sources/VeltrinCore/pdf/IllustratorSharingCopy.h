#pragma once

#include <optional>

#include "VeltrinCore/pdf/PDFSemanticGraph.h"

namespace veltrin::IllustratorSharingCopy {

// Which /Illustrator data dictionaries of the original can lose their /Private entry without
// touching anything else: those written by reference in the /PieceInfo of pages (in place),
// holding nothing but /Private and /LastModified, whose private dictionary holds at least one
// /AIPDFPrivateData<n> stream reference and only the keys Illustrator writes beside them, and
// referred to from nowhere but those pages. Nothing when none qualifies; otherwise the qpdf
// update document that strips them and the graph the rewritten copy must match. Pure.
std::optional<PDFSemanticGraph::SharingCopy> of(const PDFSemanticGraph& original);

}  // namespace veltrin::IllustratorSharingCopy
