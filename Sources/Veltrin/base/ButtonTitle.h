#pragma once

#include <QString>
#include <string_view>

// Qt reads "&" in a button's, menu's or action's title as the mark of its keyboard mnemonic,
// so "Save All & Quit" would show as "Save All _Quit". Every text that becomes such a title
// passes through here so that it shows as written.
namespace veltrin {

// `text` with every "&" doubled: shown literally, with no mnemonic.
QString buttonTitle(const QString& text);
QString buttonTitle(std::string_view text);
inline QString buttonTitle(const char* text) {
    return buttonTitle(std::string_view(text));
}

}  // namespace veltrin
