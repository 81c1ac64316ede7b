#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "VeltrinCore/quality/ModernQualitySearch.h"
#include "VeltrinCore/quality/SSIM.h"

namespace veltrin {
namespace {

// The table's crop rows stand for what the judge sees only while they are the ladder's own
// crops: if the ladder cuts differently, the table (made by make-pairs.py) must be made again.
TEST(ButteraugliTable, CropRowsAreTheLaddersJudgeCrops) {
    std::istringstream table(testing::readFile(
        VELTRIN_TEST_SOURCE_DIR "/tests/tools/butteraugli/butteraugli-distances.tsv"));
    const std::regex mosaic(R"(^mosaic-(\d+)x(\d+)\t.*\| crop (\d+),(\d+) (\d+)x(\d+)\t)");
    std::map<std::pair<int, int>, std::vector<SSIM::Window>> crops;
    std::string line;
    while (std::getline(table, line)) {
        std::smatch match;
        if (std::regex_search(line, match, mosaic)) {
            const auto number = [&](int i) { return std::stoll(match[i].str()); };
            crops[{int(number(1)), int(number(2))}].push_back(
                {number(3), number(4), number(5), number(6)});
        }
    }
    ASSERT_EQ(crops.size(), 3u);
    for (const auto& [size, windows] : crops) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        EXPECT_GT(windows.size(), 1u);
        EXPECT_EQ(windows, ModernQualitySearch::judgeCrops<SSIM::Window>(size.first, size.second));
    }
}

}  // namespace
}  // namespace veltrin
