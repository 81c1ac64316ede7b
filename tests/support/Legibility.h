#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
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

// The contrast of the text `widget` shows (or that `shown`, an area of the picture, shows) over
// what lies under it in `picture`, a grab of its window, as it was drawn: the colour most of its
// area shows is the background, and the pixel that stands out most from it the ink of its letters
// (a style sheet's colour as well as the palette's).
inline double contrastIn(const QImage& picture, const QRect& shown) {
    const auto area = shown.intersected(picture.rect());
    const auto background = brandColour(commonestColour(picture, area));
    double most = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most,
                            TextContrast::ratio(brandColour(picture.pixelColor(x, y)), background));
    return most;
}

inline double contrastIn(const QImage& picture, const QWidget& widget) {
    return contrastIn(picture, QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()));
}

// Every label and button of `window` that shows a text and reads below TextContrast::minimum, as
// "name or text: ratio", and `alsoPainted`, widgets that write their text themselves. Disabled
// texts, which need not stand out, are left out.
inline std::vector<std::string> illegibleTexts(QWidget& window,
                                               const std::vector<QWidget*>& alsoPainted = {}) {
    // Texts that fade in are judged as they rest: once two pictures in a row are the same.
    auto picture = window.grab().toImage();
    for (int tries = 0; tries < 100; ++tries) {
        QTest::qWait(40);
        auto again = window.grab().toImage();
        const bool resting = again == picture;
        picture = std::move(again);
        if (resting)
            break;
    }
    std::vector<QWidget*> texts(alsoPainted);
    for (auto* label : window.findChildren<QLabel*>())
        if (label->isVisible() && label->isEnabled() && !label->text().isEmpty())
            texts.push_back(label);
    for (auto* button : window.findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled() && !button->text().isEmpty())
            texts.push_back(button);
    std::vector<std::string> found;
    for (auto* text : texts) {
        text->ensurePolished();
        const auto ratio = contrastIn(picture, *text);
        if (ratio >= TextContrast::minimum)
            continue;
        const auto* label = qobject_cast<QLabel*>(text);
        const auto* button = qobject_cast<QAbstractButton*>(text);
        const auto name = !text->objectName().isEmpty() ? text->objectName()
                          : label                       ? label->text().left(40)
                          : button                      ? button->text().left(40)
                                                        : text->metaObject()->className();
        found.push_back(name.toStdString() + ": " + std::to_string(ratio));
    }
    return found;
}

// A dark palette as desktops give one, in the colours of KDE's Breeze Dark: light text on dark
// grey, the lists darker than the window.
inline QPalette darkPalette() {
    const QColor text(0xef, 0xf0, 0xf1);
    QPalette dark(QColor(0x31, 0x36, 0x3b));
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    dark.setColor(QPalette::AlternateBase, QColor(0x31, 0x36, 0x3b));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, text);
    dark.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    dark.setColor(QPalette::PlaceholderText, QColor(0xef, 0xf0, 0xf1, 0x80));
    return dark;
}

// qt6ct's stock "darker" scheme as its colour file gives it: white text on near black, the lists
// dark grey, and a deep blue highlight that stands out little from either.
inline QPalette darkerPalette() {
    const QColor white(0xff, 0xff, 0xff);
    QPalette darker(QColor(0x42, 0x42, 0x45), QColor(0x22, 0x20, 0x20));
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::WindowText, white},
        {QPalette::Light, QColor(0x97, 0x97, 0x97)},
        {QPalette::Midlight, QColor(0x5e, 0x5c, 0x5b)},
        {QPalette::Dark, QColor(0x30, 0x2f, 0x2e)},
        {QPalette::Mid, QColor(0x4a, 0x49, 0x47)},
        {QPalette::Text, white},
        {QPalette::BrightText, white},
        {QPalette::ButtonText, white},
        {QPalette::Base, QColor(0x3d, 0x3d, 0x3d)},
        {QPalette::Shadow, QColor(0xe7, 0xe4, 0xe0)},
        {QPalette::Highlight, QColor(0x12, 0x60, 0x8a)},
        {QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9)},
        {QPalette::Link, QColor(0x09, 0x86, 0xd3)},
        {QPalette::LinkVisited, QColor(0xa7, 0x0b, 0x06)},
        {QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a)},
        {QPalette::ToolTipBase, QColor(0x3f, 0x3f, 0x36)},
        {QPalette::ToolTipText, white},
        {QPalette::PlaceholderText, QColor(0xff, 0xff, 0xff, 0x80)},
    };
    for (const auto& [role, colour] : roles)
        darker.setColor(role, colour);
    const QColor grey(0x80, 0x80, 0x80);
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        darker.setColor(QPalette::Disabled, role, grey);
    return darker;
}

// A high-contrast palette as desktops give one: white text on black, a yellow highlight with
// black text on it.
inline QPalette highContrastPalette() {
    const QColor white(0xff, 0xff, 0xff);
    const QColor black(0, 0, 0);
    QPalette high(black, black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::BrightText, QPalette::ToolTipText})
        high.setColor(role, white);
    for (const auto role : {QPalette::Base, QPalette::AlternateBase, QPalette::ToolTipBase})
        high.setColor(role, black);
    high.setColor(QPalette::Highlight, QColor(0xff, 0xff, 0x00));
    high.setColor(QPalette::HighlightedText, black);
    high.setColor(QPalette::Link, QColor(0x00, 0xff, 0xff));
    return high;
}

// Sets the application's palette for as long as it lives: the style's own (light) one, a dark
// one, or `palette`. Widgets take their colours when they are made, so they are made while it
// lives.
class AppPalette {
  public:
    explicit AppPalette(bool dark)
        : AppPalette(dark ? darkPalette() : QApplication::style()->standardPalette()) {}
    explicit AppPalette(const QPalette& palette) : before_(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~AppPalette() { QApplication::setPalette(before_); }
    AppPalette(const AppPalette&) = delete;
    AppPalette& operator=(const AppPalette&) = delete;

  private:
    QPalette before_;
};

}  // namespace veltrin::testing
