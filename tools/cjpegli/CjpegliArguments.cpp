/*
 * Turns a cjpegli command line into the argument list of mozjpeg's cjpeg. parse() walks the
 * arguments once, letting the helpers above it check and translate each option's value, and
 * gathers what is not an option as paths. The result holds values already in cjpeg's terms, so
 * cjpegArguments() only lays them out in order. Input that is not understood ends in
 * std::invalid_argument.
 */
#include "CjpegliArguments.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace veltrin {

namespace {

// The limit of three characters keeps std::stoi from overflowing. Text that is not all digits
// becomes 0, so the one range check refuses it too: "085" gives 85, while "-5", "1000" and "" all
// fail.
int parseQuality(const std::string& text) {
    bool digits =
        !text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    int quality = digits ? std::stoi(text) : 0;
    if (quality < 1 || quality > 100)
        throw std::invalid_argument("The quality must be a whole number from 1 to 100.");
    return quality;
}

std::string samplingFor(const std::string& subsampling) {
    static const std::map<std::string, std::string> samplings{
        {"444", "1x1"}, {"422", "2x1"}, {"440", "1x2"}, {"420", "2x2"}};
    auto found = samplings.find(subsampling);
    if (found == samplings.end())
        throw std::invalid_argument("Unknown chroma subsampling " + subsampling + ".");
    return found->second;
}

// An empty path is refused here because an empty iccProfile means that no profile was given.
std::string iccPathFrom(const std::string& setting) {
    const std::string key = "icc_pathname=";
    if (setting.rfind(key, 0) != 0 || setting.size() == key.size())
        throw std::invalid_argument("Unsupported setting " + setting + ".");
    return setting.substr(key.size());
}

}  // namespace

CjpegliArguments CjpegliArguments::parse(const std::vector<std::string>& arguments) {
    CjpegliArguments result;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Only names starting with "--" are split at "=". A path may therefore contain one, and
        // "-x" still receives "icc_pathname=..." whole.
        if (auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        // Taking the value from the next argument advances i, so the loop does not read it again
        // as an option or path. Call this at most once per option.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= arguments.size())
                throw std::invalid_argument("The option " + name + " needs a value.");
            return arguments[++i];
        };
        if (name == "--quiet")
            continue;
        if (name == "-q" || name == "--quality")
            result.quality = parseQuality(value());
        else if (name == "--chroma_subsampling")
            result.sampling = samplingFor(value());
        else if (name == "-x")
            result.iccProfile = iccPathFrom(value());
        else if (name.size() > 1 && name.front() == '-')
            throw std::invalid_argument("Unknown option " + name + ".");
        else
            paths.push_back(arguments[i]);
    }
    if (paths.size() != 2)
        throw std::invalid_argument("Expected one input file and one output file.");
    result.input = paths[0];
    result.output = paths[1];
    return result;
}

std::vector<std::string> CjpegliArguments::cjpegArguments() const {
    std::vector<std::string> result{"-quality", std::to_string(quality), "-sample", sampling};
    if (!iccProfile.empty())
        result.insert(result.end(), {"-icc", iccProfile});
    result.insert(result.end(), {"-outfile", output, input});
    return result;
}

}  // namespace veltrin
