#include "VeltrinPlatform/system/MachineModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

#include "VeltrinPlatform/files/FileContents.h"

namespace veltrin {

namespace {

// The kernel's attribute files measure one page, whatever the line of a few dozen characters
// they hold; anything larger is not one of them.
constexpr std::int64_t valueLimit = 4096;

// What boards leave in these fields when their maker filled in nothing.
constexpr std::array<std::string_view, 11> placeholders{"to be filled by o.e.m.",
                                                        "system manufacturer",
                                                        "system product name",
                                                        "default string",
                                                        "not applicable",
                                                        "not specified",
                                                        "none",
                                                        "o.e.m.",
                                                        "oem",
                                                        "unknown",
                                                        "type1productconfigid"};

std::string lowered(std::string_view text) {
    std::string made(text);
    std::transform(made.begin(), made.end(), made.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return made;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return "";
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The value of one table, or nothing when it is missing, unreadable or a placeholder.
std::string value(const std::filesystem::path& file) {
    std::optional<std::string> contents;
    try {
        contents = boundedContentsOf(file, valueLimit, FinalLink::followed);
    } catch (const std::exception&) {
        return "";
    }
    const auto text = trimmed(contents.value_or(""));
    const auto key = lowered(text);
    if (std::find(placeholders.begin(), placeholders.end(), key) != placeholders.end())
        return "";
    return text;
}

}  // namespace

std::string machineModel(const std::filesystem::path& tables) {
    const auto vendor = value(tables / "sys_vendor");
    const auto product = value(tables / "product_name");
    if (vendor.empty() || lowered(product).starts_with(lowered(vendor)))
        return product.empty() ? vendor : product;
    return product.empty() ? vendor : vendor + " " + product;
}

}  // namespace veltrin
