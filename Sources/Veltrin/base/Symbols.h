#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QColor;

// The small symbols of the application (a plus, a document, a film, a lock, play…), bundled
// with it as SVG drawings and tinted at use. Names are the drawings' file names:
// "plus", "plus.circle", "photo", "doc", "doc.blank", "film", "magnifyingglass",
// "xmark.circle.fill", "lock.shield", "sparkle", "bubble.left", "square.and.arrow.down",
// "checkmark.circle.fill", "arrow.down.circle", "chevron.left", "chevron.right", "info.circle",
// "film.rounded", "play.fill", "pause.fill", "backward.frame.fill", "forward.frame.fill",
// "sun.max.fill". Main thread only.
namespace veltrin::Symbols {

// The symbol drawn in `colour` on a transparent square of `size` device-independent pixels at
// the screen's scale; a null pixmap for an unknown name.
QPixmap pixmap(const QString& name, const QColor& colour, int size);
QIcon icon(const QString& name, const QColor& colour, int size = 16);

}  // namespace veltrin::Symbols
