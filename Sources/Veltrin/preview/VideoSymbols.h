#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace veltrin::VideoSymbols {

// The small drawings of the video comparison, painted rather than bundled so the preview
// needs no resources: play, pause, a frame back, a frame forward, a film strip and a sun.
// Each is `size` device-independent pixels square, in `colour`, on transparency, at the
// screen's scale. Main thread only.
enum class Symbol { play, pause, frameBack, frameForward, film, sun };

QPixmap pixmap(Symbol symbol, const QColor& colour, int size);
QIcon icon(Symbol symbol, const QColor& colour, int size = 14);

}  // namespace veltrin::VideoSymbols
