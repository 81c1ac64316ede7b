/*
 * Reads heif-dec's command line into a HeifDecArguments. parse() splits each argument into a name
 * and an optional inline value, checks option values through the helpers, and collects the rest as
 * paths. The number of paths and the output's ending are checked only after the loop, so a bad
 * option is reported first.
 */
#include "HeifDecArguments.h"

#include <algorithm>
#include <cctype>

namespace veltrin {

namespace {

// Splits "--name=value" into its two halves; any other argument has no inline value.
std::pair<std::string, std::optional<std::string>> splitInline(const std::string& argument) {
    // Short options are never split, so "-C=nn" stays one name and is refused as unknown, while
    // "--chroma-upsampling=nn" gives the name and "nn".
    auto equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
        return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Takes a copy so that it can lower the case: "a.PNG" passes. A bare ".png" fails, as something
// must come before the ending.
bool endsWithPNG(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path.size() > 4 && path.ends_with(".png");
}

// Requiring a single character rules out signs, spaces and larger numbers at once: "7" gives 7,
// while "10" and "-1" fail on length.
int compressionLevel(const std::string& text) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        throw std::invalid_argument(
            "The PNG compression level must be a whole number from 0 to 9.");
    return text[0] - '0';
}

void requireNearestNeighbour(const std::string& algorithm) {
    if (algorithm != "nn" && algorithm != "nearest-neighbor")
        throw std::invalid_argument("Chroma upsampling '" + algorithm +
                                    "' is not available; only nearest-neighbour (nn) is.");
}

}  // namespace

HeifDecArguments HeifDecArguments::parse(const std::vector<std::string>& arguments) {
    HeifDecArguments result;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        auto [name, inlineValue] = splitInline(arguments[i]);
        // Prefers the inline value, even an empty one. Otherwise it takes the next argument and
        // moves i past it, so the loop does not see it again.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= arguments.size())
                throw std::invalid_argument("The option " + name + " needs a value.");
            return arguments[++i];
        };
        if (name == "-q" || name == "--quiet")
            result.quiet = true;
        else if (name == "-C" || name == "--chroma-upsampling")
            requireNearestNeighbour(value());
        else if (name == "--png-compression-level")
            result.pngCompressionLevel = compressionLevel(value());
        else if (name.size() > 1 && name.front() == '-')
            throw std::invalid_argument("Unknown option " + name + ".");
        else
            paths.push_back(arguments[i]);
    }
    if (paths.size() != 2)
        throw std::invalid_argument("Expected one input file and one output file.");
    // Paths count in the order given, so the second is the output. The count has to be checked
    // before this index is used.
    if (!endsWithPNG(paths[1]))
        throw std::invalid_argument("The output file must be a .png file.");
    result.input = paths[0];
    result.output = paths[1];
    return result;
}

}  // namespace veltrin
