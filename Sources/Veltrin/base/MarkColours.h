#pragma once

#include <QColor>
#include <vector>

class QPalette;

// The colours of the marks that are no text, each standing out by MarkContrast::minimum (3:1) from
// what lies beside it in any palette, light, dark or of high contrast: the ring of the keyboard
// focus and the fill of a chosen option.
namespace veltrin::MarkColours {

// `start` when it stands out from every one of the opaque `beside`, else the nearest colour toward
// black or white that does (MarkContrast::standingOut). A `start` not fully opaque counts as it
// shows over the first of `beside`. Always opaque.
QColor standingOut(const QColor& start, const std::vector<QColor>& beside);

// The colour of the keyboard focus's mark beside `beside`: the palette's highlight, standing out
// from them.
QColor focus(const QPalette& palette, const std::vector<QColor>& beside);

}  // namespace veltrin::MarkColours
