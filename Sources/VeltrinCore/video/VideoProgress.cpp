#include "VeltrinCore/video/VideoProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "VeltrinCore/base/DecimalText.h"
#include "VeltrinCore/video/VideoShare.h"
#include "VeltrinPlatform/AtomicFile.h"

namespace veltrin::VideoProgress {

std::string text(double fraction) {
    double clamped = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    // Three decimals, always with a dot: the file is read by another process in any locale.
    long thousandths = std::lround(clamped * 1000);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%ld.%03ld\n", thousandths / 1000, thousandths % 1000);
    return buffer;
}

std::optional<double> read(const std::filesystem::path& scratch) {
    std::ifstream file(scratch / VideoShare::progressFileName);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    std::string line = content.str();
    const char* blanks = " \t\r\n\v\f";
    auto first = line.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::nullopt;
    line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    auto value = parseWholeDecimal(line);
    if (!value || !(*value >= 0 && *value <= 1))
        return std::nullopt;
    return value;
}

void write(const std::filesystem::path& scratch, double fraction) {
    try {
        writeAtomically(scratch / VideoShare::progressFileName, text(fraction));
    } catch (const std::exception&) {
        // Progress is a courtesy to the application; the job goes on without it.
    }
}

double overall(const std::string& mode, long pass, double fraction) {
    if (mode == "crf")
        return fraction * 0.95;
    return pass == 1 ? fraction * 0.45 : 0.45 + fraction * 0.5;
}

std::optional<std::string> percent(std::optional<double> fraction) {
    if (!fraction)
        return std::nullopt;
    double value = std::min(*fraction * 100, 99.0);
    if (std::isnan(value) || value < 0)
        value = 0;
    return std::to_string(static_cast<long>(value)) + "%";
}

}  // namespace veltrin::VideoProgress
