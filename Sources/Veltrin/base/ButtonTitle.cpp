/*
 * Escapes titles for Qt by doubling each ampersand: "Save All & Quit" becomes "Save All && Quit".
 */
#include "Veltrin/base/ButtonTitle.h"

namespace veltrin {

QString buttonTitle(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString buttonTitle(std::string_view text) {
    return buttonTitle(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

}  // namespace veltrin
