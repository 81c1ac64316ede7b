#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/PDFObjectMap.h"

// How many image pixels each page of a document can draw, from the object map alone: the
// images reachable from the page's resources (inherited through the page tree), through forms,
// tiling patterns and Type 3 fonts, and their soft and stencil masks. An image reached several
// times on one page counts once there, and again on every other page that reaches it. The walk
// keeps its own stack, so any chain of nested resources is counted without exhausting a
// thread's stack. Pure; safe from any thread.
namespace veltrin::PDFPagePixels {

// The most image pixels a page may draw.
inline constexpr std::int64_t perPageCeiling = 40'000'000;
// The weight admitted at once by the gates of page comparisons and of the image ladder.
inline constexpr std::int64_t inFlightBudget = 80'000'000;

// One count per page reference, in the same order. Unresolvable pages, missing resources and
// unreadable sizes count less, never fail; a count beyond the 64-bit range (and a negative
// side) is held at the range's end (at 0), so it stays above any ceiling.
std::vector<std::int64_t> perPage(const PDFObjectMap::Map& objects,
                                  const std::vector<std::string>& pages);

}  // namespace veltrin::PDFPagePixels
