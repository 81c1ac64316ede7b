#pragma once

#include <string>
#include <vector>

namespace veltrin::testing {

// A one-page PDF of US Letter size from its page's extra entries (such as its resources), its
// content stream and further objects, numbered from 5 on (1 to 4 are the catalog, the page
// tree, the page and its content).
std::string onePagePDF(const std::string& pageEntries, const std::string& content,
                       const std::vector<std::string>& more = {});

}  // namespace veltrin::testing
