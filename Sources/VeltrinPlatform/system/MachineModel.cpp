#include "VeltrinPlatform/system/MachineModel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "VeltrinCore/base/PathNames.h"
#include "VeltrinCore/updates/UnicodeText.h"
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

// The value of one table, or nothing when it is missing, unreadable or a placeholder.
std::string value(const std::filesystem::path& file) {
    std::optional<std::string> contents;
    try {
        contents = boundedContentsOf(file, valueLimit, FinalLink::followed);
    } catch (const std::exception&) {
        return "";
    }
    const auto text = UnicodeText::trimmed(contents.value_or(""));
    const auto key = PathNames::lowercased(text);
    if (std::find(placeholders.begin(), placeholders.end(), key) != placeholders.end())
        return "";
    return text;
}

}  // namespace

std::string machineModel(const std::filesystem::path& tables) {
    const auto vendor = value(tables / "sys_vendor");
    const auto product = value(tables / "product_name");
    if (vendor.empty() || PathNames::lowercased(product).starts_with(PathNames::lowercased(vendor)))
        return product.empty() ? vendor : product;
    return product.empty() ? vendor : vendor + " " + product;
}

}  // namespace veltrin
