#include "VeltrinPlatform/system/MachineModel.h"

#include <gtest/gtest.h>

#include <optional>

#include "TestSupport.h"

namespace veltrin {
namespace {

// The firmware tables as Linux gives them: one value a file, ending in a line break; a file
// missing where the firmware names nothing.
TEST(MachineModel, NamesTheMakerAndModelOrNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> vendor;
        std::optional<std::string> product;
        std::string model;
    } cases[] = {
        {"maker and model", "Dell Inc.\n", "XPS 13 9310\n", "Dell Inc. XPS 13 9310"},
        {"a model that names its maker", "HP\n", "HP EliteBook 840 G8\n", "HP EliteBook 840 G8"},
        {"a virtual machine", "QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n",
         "QEMU Standard PC (Q35 + ICH9, 2009)"},
        {"no maker", std::nullopt, "XPS 13 9310\n", "XPS 13 9310"},
        {"no model", "LENOVO\n", std::nullopt, "LENOVO"},
        {"placeholders", "System manufacturer\n", "To Be Filled By O.E.M.\n", ""},
        {"a placeholder model", "ASRock\n", "Default string\n", "ASRock"},
        {"blank values", "  \n", "\n", ""},
        {"no tables", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryFolder tables;
        if (c.vendor)
            testing::writeFile(tables / "sys_vendor", *c.vendor);
        if (c.product)
            testing::writeFile(tables / "product_name", *c.product);
        EXPECT_EQ(machineModel(tables.path()), c.model);
    }
}

}  // namespace
}  // namespace veltrin
