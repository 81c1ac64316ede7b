/*
 * Renders a bundled SVG into a transparent pixmap and then recolours it whole, so that only the
 * drawing's opacity matters, not its own colours.
 */
#include "Veltrin/base/Symbols.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// The drawings live in this static library's resources, which the linker keeps only when
// something asks for them by name.
static void loadDrawings() {
    static const bool loaded = [] {
        // The macro declares a function of the global namespace, so it cannot be used inside
        // `veltrin`.
        Q_INIT_RESOURCE(symbols);
        return true;
    }();
    (void)loaded;
}

namespace veltrin::Symbols {

QPixmap pixmap(const QString& name, const QColor& colour, int size) {
    loadDrawings();
    QSvgRenderer renderer(QStringLiteral(":/symbols/%1.svg").arg(name));
    if (!renderer.isValid())
        return {};
    const auto scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // At a scale of 2, a size of 16 gives 32 by 32 real pixels, while painting still uses
    // coordinates 0 to 16.
    QPixmap drawn(QSize(size, size) * scale);
    drawn.setDevicePixelRatio(scale);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // From here painting replaces the colour but keeps the alpha already drawn.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), colour);
    return drawn;
}

QIcon icon(const QString& name, const QColor& colour, int size) {
    return QIcon(pixmap(name, colour, size));
}

}  // namespace veltrin::Symbols
