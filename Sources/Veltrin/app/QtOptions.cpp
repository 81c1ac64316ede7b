#include "Veltrin/app/QtOptions.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace veltrin {

namespace {

using Words = std::vector<std::string>;

// What an option takes with it: nothing; the next word, and the option alone when none follows;
// the next word, the option being no option when none follows; or its value after "=" in the
// same word (the option's name ends with that "=").
enum class Value { none, next, nextIfAny, joined };

struct Option {
    std::string_view name;
    Value value;
};

// The option `word` names, Qt reading "--name" as "-name", among `options`.
std::optional<Option> optionNamed(const std::string& word, const std::vector<Option>& options) {
    std::string_view name(word);
    if (!name.starts_with('-'))
        return std::nullopt;
    if (name.starts_with("--"))
        name.remove_prefix(1);
    for (const auto& option : options)
        if (option.value == Value::joined ? name.starts_with(option.name) : name == option.name)
            return option;
    return std::nullopt;
}

// One of Qt's passes over the command line: the words left once it took `options`.
Words pass(const Words& words, const std::vector<Option>& options) {
    Words left;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const auto option = optionNamed(words[at], options);
        const bool last = at + 1 == words.size();
        if (!option || (option->value == Value::nextIfAny && last)) {
            left.push_back(words[at]);
            continue;
        }
        if (option->value == Value::next || option->value == Value::nextIfAny)
            ++at;
    }
    return left;
}

bool isX11(const std::string& platform) {
    return platform.starts_with("xcb");
}

// The platform's own pass, which also reads which platform is chosen; on X11 it knows the
// X11 names of the window's geometry, title and icon too.
Words platformPass(const Words& words, std::string& platform) {
    Words left;
    for (std::size_t at = 0; at < words.size(); ++at) {
        std::vector<Option> options = {
            {"-platformpluginpath", Value::next}, {"-platform", Value::next},
            {"-platformtheme", Value::next},      {"-qwindowgeometry", Value::next},
            {"-qwindowtitle", Value::next},       {"-qwindowicon", Value::next}};
        if (isX11(platform))
            options.insert(
                options.end(),
                {{"-geometry", Value::next}, {"-title", Value::next}, {"-icon", Value::next}});
        const auto option = optionNamed(words[at], options);
        if (!option) {
            left.push_back(words[at]);
            continue;
        }
        if (++at < words.size() && option->name == "-platform")
            platform = words[at];
    }
    return left;
}

bool contains(std::string text, std::string_view part) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char each) { return std::tolower(each); });
    return text.find(part) != std::string::npos;
}

}  // namespace

std::string QtOptions::platformIn(const std::map<std::string, std::string>& environment) {
    const auto value = [&](const char* name) {
        const auto found = environment.find(name);
        return found == environment.end() ? std::string() : found->second;
    };
    if (const auto named = value("QT_QPA_PLATFORM"); !named.empty())
        return named.substr(0, named.find(';'));
    // Qt keeps GNOME's Wayland sessions on X11.
    if (value("XDG_SESSION_TYPE") == "wayland" &&
        !contains(value("XDG_CURRENT_DESKTOP"), "gnome") &&
        !contains(value("XDG_SESSION_DESKTOP"), "gnome"))
        return "wayland";
    return "xcb";
}

std::vector<std::string> QtOptions::wordsLeft(const std::vector<std::string>& words,
                                              const std::string& platform) {
    // In the order QApplication makes its parts: the platform and its plugin, the core, the
    // GUI, the widgets.
    std::string chosen = platform;
    auto left = platformPass(words, chosen);
    if (isX11(chosen))
        left = pass(left, {{"-display", Value::nextIfAny},
                           {"-name", Value::nextIfAny},
                           {"-nograb", Value::none},
                           {"-dograb", Value::none},
                           {"-visual", Value::nextIfAny}});
    left = pass(left, {{"-qmljsdebugger=", Value::joined}, {"-qmljsdebugger", Value::nextIfAny}});
    left = pass(left, {{"-plugin", Value::next},
                       {"-reverse", Value::none},
                       {"-session", Value::nextIfAny},
                       {"-testability", Value::none},
                       {"-style=", Value::joined},
                       {"-style", Value::nextIfAny}});
    return pass(left, {{"-qdevel", Value::none},
                       {"-qdebug", Value::none},
                       {"-stylesheet", Value::nextIfAny},
                       {"-stylesheet=", Value::joined},
                       {"-widgetcount", Value::none}});
}

}  // namespace veltrin
