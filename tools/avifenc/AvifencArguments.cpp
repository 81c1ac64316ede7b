/*
 * Turns a command line into the struct's fields, then writes those fields back out in the older
 * spelling. parse walks the list once and stores shared options as name and value pairs.
 * olderArguments relies on that pairing and does no checking of its own, since bad input has
 * already ended parse with an exception.
 */
#include "AvifencArguments.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace veltrin {

namespace {

int parseQuality(const std::string& text) {
    // Anything but one to three digits, such as "-5" or "9.5", becomes -1 and fails the range
    // check below. The length limit also keeps std::stoi from overflowing.
    bool digits =
        !text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    int quality = digits ? std::stoi(text) : -1;
    if (quality < 0 || quality > 100)
        throw std::invalid_argument("The quality must be a whole number from 0 to 100.");
    return quality;
}

// "color:tune=iq", "c:tune=iq" or "tune=iq".
bool isIQTuning(const std::string& codecOption) {
    auto colon = codecOption.find(':');
    return codecOption.substr(colon == std::string::npos ? 0 : colon + 1) == "tune=iq";
}

}  // namespace

AvifencArguments AvifencArguments::parse(const std::vector<std::string>& arguments) {
    static const std::set<std::string> passedWithValue{"-s",    "--speed", "-j", "--jobs",    "-y",
                                                       "--yuv", "--cicp",  "-a", "--advanced"};
    AvifencArguments result;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Moves i on to the value, so the loop does not read it again as an option or path. A
        // value that begins with a dash is taken as it stands.
        auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument("The option " + name + " needs a value.");
            return arguments[++i];
        };
        if (name == "--no-overwrite")
            result.noOverwrite = true;
        else if (name == "-q" || name == "--qcolor")
            result.quality = parseQuality(value());
        else if (name == "--qalpha")
            result.alphaQuality = parseQuality(value());
        else if (passedWithValue.contains(name))
            result.passedOn.insert(result.passedOn.end(), {name, value()});
        else if (name.size() > 1 && name.front() == '-')
            throw std::invalid_argument("Unknown option " + name + ".");
        else
            paths.push_back(name);
    }
    // A lone "-" has been counted as a path, and so has an empty argument.
    if (paths.size() != 2)
        throw std::invalid_argument("Expected one input file and one output file.");
    result.input = paths[0];
    result.output = paths[1];
    return result;
}

std::vector<std::string> AvifencArguments::olderArguments() const {
    std::vector<std::string> result;
    if (quality) {
        // Quality 60 gives (40 * 63 + 50) / 100 = 25; 100 gives 0 and 0 gives 63.
        auto quantizer = std::to_string(quantizerFor(*quality));
        result.insert(result.end(), {"--min", quantizer, "--max", quantizer});
    }
    if (alphaQuality) {
        auto quantizer = std::to_string(quantizerFor(*alphaQuality));
        result.insert(result.end(), {"--minalpha", quantizer, "--maxalpha", quantizer});
    }
    // passedOn must hold an even number of entries, or passedOn[i + 1] would read past its end.
    for (std::size_t i = 0; i < passedOn.size(); i += 2) {
        bool codecOption = passedOn[i] == "-a" || passedOn[i] == "--advanced";
        const std::string& setting = passedOn[i + 1];
        // This libaom has no image-quality tuning; its SSIM tuning is the nearest it has.
        if (codecOption && isIQTuning(setting)) {
            // Cuts off "iq" and keeps any prefix: "color:tune=iq" becomes "color:tune=ssim".
            result.insert(result.end(),
                          {passedOn[i], setting.substr(0, setting.size() - 2) + "ssim"});
        } else {
            result.insert(result.end(), {passedOn[i], setting});
        }
    }
    result.insert(result.end(), {input, output});
    return result;
}

}  // namespace veltrin
