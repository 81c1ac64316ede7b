#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrin {

// The worker's command-line forms: the normal one the application uses, and the tuning forms.
struct WorkerCommandLine {
    enum class Form { normal, jpegliPrototype, labLadder, labJudge };

    Form form = Form::normal;
    std::filesystem::path request;
    std::filesystem::path result;
    std::filesystem::path encoder;                  // jpegli prototype only
    std::vector<long> settings;                     // lab ladder only
    std::vector<std::filesystem::path> candidates;  // lab judge only

    // The arguments after the program path; nothing when they match no form.
    static std::optional<WorkerCommandLine> parse(const std::vector<std::string>& arguments);
};

// A comma-separated list of whole signed decimal integers; pieces that do not parse are
// dropped, the others keep their order.
std::vector<long> parseSettingsList(const std::string& list);

}  // namespace veltrin
