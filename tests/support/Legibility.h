#pragma once

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "VeltrinCore/queue/rows/TextContrast.h"

// How legible the texts of a window are as it is drawn: each text's colour (its palette's
// foreground, as the widget writes in it) against the colour most of its area is drawn in, in a
// picture of the whole window, so that backgrounds painted by any widget beneath count.
namespace veltrin::testing {

inline VeltrinBrand::Colour brandColour(const QColor& colour) {
    return {colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF()};
}

// The colour most pixels of `area` of `picture` have.
inline QColor commonestColour(const QImage& picture, const QRect& area) {
    std::map<QRgb, int> counts;
    const auto inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y)];
    QRgb commonest = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            commonest = colour;
        }
    return QColor::fromRgb(commonest);
}

// The contrast of `widget`'s text over what lies under it in `picture`, a grab of its window.
inline double contrastIn(const QImage& picture, const QWidget& widget) {
    const QRect area(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    const auto text = widget.palette().color(widget.foregroundRole());
    return TextContrast::ratio(brandColour(text), brandColour(commonestColour(picture, area)));
}

// Every label of `window` that shows a text and reads below TextContrast::minimum, as
// "name or text: ratio", and `alsoPainted`, widgets that write their text in their foreground
// colour themselves. Disabled texts, which need not stand out, are left out.
inline std::vector<std::string> illegibleTexts(QWidget& window,
                                               const std::vector<QWidget*>& alsoPainted = {}) {
    QApplication::processEvents();
    const auto picture = window.grab().toImage();
    std::vector<QWidget*> texts(alsoPainted);
    for (auto* label : window.findChildren<QLabel*>())
        if (label->isVisible() && label->isEnabled() && !label->text().isEmpty())
            texts.push_back(label);
    std::vector<std::string> found;
    for (auto* text : texts) {
        text->ensurePolished();
        const auto ratio = contrastIn(picture, *text);
        if (ratio >= TextContrast::minimum)
            continue;
        const auto* label = qobject_cast<QLabel*>(text);
        const auto name = !text->objectName().isEmpty() ? text->objectName()
                          : label                       ? label->text().left(40)
                                                        : text->metaObject()->className();
        found.push_back(name.toStdString() + ": " + std::to_string(ratio));
    }
    return found;
}

// A dark palette as desktops give one: light text on dark grey.
inline QPalette darkPalette() {
    QPalette dark(QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::PlaceholderText, QColor(0xee, 0xee, 0xee, 0x80));
    return dark;
}

// Sets the application's palette for as long as it lives: the style's own (light) one, or a
// dark one. Widgets take their colours when they are made, so they are made while it lives.
class AppPalette {
  public:
    explicit AppPalette(bool dark) : before_(QApplication::palette()) {
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    }
    ~AppPalette() { QApplication::setPalette(before_); }
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

  private:
    QPalette before_;
};

}  // namespace veltrin::testing
