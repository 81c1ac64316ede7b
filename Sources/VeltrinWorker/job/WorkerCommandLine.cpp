/*
 * Turns the argument list into one of the worker's forms by its count and first word, and reads
 * the comma-separated settings of the ladder form. No path is checked here, and a list that fits
 * no form comes back as nothing for the caller to refuse.
 */
#include "VeltrinWorker/job/WorkerCommandLine.h"

#include <charconv>
#include <sstream>

namespace veltrin {

std::optional<WorkerCommandLine> WorkerCommandLine::parse(
    const std::vector<std::string>& arguments) {
    WorkerCommandLine line;
    const auto count = arguments.size();
    if (count == 4 && arguments[0] == "jpegli-prototype") {
        line.form = Form::jpegliPrototype;
        line.encoder = arguments[1];
        line.request = arguments[2];
        line.result = arguments[3];
    } else if (count == 4 && arguments[0] == "lab-ladder") {
        line.form = Form::labLadder;
        line.request = arguments[1];
        line.result = arguments[2];
        line.settings = parseSettingsList(arguments[3]);
    } else if (count >= 4 && arguments[0] == "lab-judge") {
        line.form = Form::labJudge;
        line.request = arguments[1];
        line.result = arguments[2];
        line.candidates.assign(arguments.begin() + 3, arguments.end());
    } else if (count == 2) {
        // The form keeps its default, normal. The first word is not looked at here, so a lone pair
        // "lab-judge x" reads as a request named lab-judge.
        line.request = arguments[0];
        line.result = arguments[1];
    } else {
        return std::nullopt;
    }
    return line;
}

std::vector<long> parseSettingsList(const std::string& list) {
    std::vector<long> settings;
    std::istringstream pieces(list);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        std::string_view digits = piece;
        // from_chars takes a minus sign but not a plus sign.
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-')
            digits.remove_prefix(1);
        long value = 0;
        auto end = digits.data() + digits.size();
        auto [stop, error] = std::from_chars(digits.data(), end, value);
        // The number must fill the whole piece and fit a long: "90,+85,7x,,-1" gives 90, 85 and
        // -1.
        if (!digits.empty() && error == std::errc() && stop == end)
            settings.push_back(value);
    }
    return settings;
}

}  // namespace veltrin
