/*
 * Sums width times height over the images a page's resources lead to. Each page gets its own
 * counter, which finds the nearest resources and pushes them on a stack. The loop then pops one
 * step at a time: a resources step pushes every named entry, and a visit step either adds an image
 * or pushes the entry's own resources. The stack holds pointers, so the object map must not change
 * while a count runs.
 */
#include "VeltrinCore/pdf/PDFPagePixels.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace veltrin::PDFPagePixels {

namespace {

using nlohmann::json;
using PDFObjectMap::member;

// Bounds the climb through "/Parent", so a page tree that loops back on itself still ends.
constexpr int mostPageTreeNodes = 101;
constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

std::int64_t side(const json* value) {
    if (value == nullptr || !value->is_number())
        return 0;
    // A number with no integer value counts as the largest one, so it cannot slip below a ceiling.
    return std::max<std::int64_t>(PDFObjectMap::integer(value).value_or(most), 0);
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? most : sum;
}

std::int64_t pixelsOf(const json& image) {
    std::int64_t product = 0;
    // For example, 5,000,000,000 by 5,000,000,000 passes the 64-bit range and gives `most`. A side
    // of 0 gives 0 whatever the other side is.
    if (__builtin_mul_overflow(side(member(&image, "/Width")), side(member(&image, "/Height")),
                               &product))
        return most;
    return product;
}

// The first "/Resources" value on the page or its ancestors.
const json* resourcesOf(const json& objects, const std::string& page) {
    json reference = page;
    const json* node = PDFObjectMap::dictionary(objects, &reference);
    for (int visited = 0; node != nullptr && visited < mostPageTreeNodes; ++visited) {
        if (const auto* resources = member(node, "/Resources"))
            return resources;
        node = PDFObjectMap::dictionary(objects, member(node, "/Parent"));
    }
    return nullptr;
}

class PageCount {
  public:
    explicit PageCount(const json& objects) : objects_(objects) {}

    std::int64_t of(const std::string& page) {
        if (const auto* resources = resourcesOf(objects_, page))
            pending_.emplace_back(Step::resources, resources);
        while (!pending_.empty()) {
            auto [step, value] = pending_.back();
            pending_.pop_back();
            step == Step::resources ? walkResources(value) : visit(value);
        }
        return total_;
    }

  private:
    enum class Step { resources, visit };

    void walkResources(const json* value) {
        const auto* resources = PDFObjectMap::dictionary(objects_, value);
        if (resources == nullptr)
            return;
        for (const char* key : {"/XObject", "/Pattern", "/Font"}) {
            const auto* named = PDFObjectMap::dictionary(objects_, member(resources, key));
            if (named == nullptr)
                continue;
            for (const auto& item : *named)
                pending_.emplace_back(Step::visit, &item);
        }
    }

    void visit(const json* value) {
        if (value->is_string()) {
            const auto& text = value->get_ref<const std::string&>();
            // Only reference strings are remembered, so an image named twice by "12 0 R" adds its
            // pixels once. Other strings, such as names, lead nowhere.
            if (!text.ends_with(" R") || !seen_.insert(text).second)
                return;
        }
        const auto* object = PDFObjectMap::dictionary(objects_, value);
        if (object == nullptr)
            return;
        // Forms, patterns and fonts have no pixels of their own here; they matter only for the
        // resources they bring.
        if (object->value("/Subtype", json()) != "/Image") {
            if (const auto* resources = member(object, "/Resources"))
                pending_.emplace_back(Step::resources, resources);
            return;
        }
        total_ = saturatedSum(total_, pixelsOf(*object));
        // Masks go through visit() as well, so a mask shared by reference between two images
        // counts once.
        for (const char* mask : {"/Mask", "/SMask"}) {
            if (const auto* maskValue = member(object, mask))
                pending_.emplace_back(Step::visit, maskValue);
        }
    }

    const json& objects_;
    std::vector<std::pair<Step, const json*>> pending_;
    std::set<std::string> seen_;
    std::int64_t total_ = 0;
};

}  // namespace

std::vector<std::int64_t> perPage(const PDFObjectMap::Map& objects,
                                  const std::vector<std::string>& pages) {
    std::vector<std::int64_t> counts;
    // A new counter per page starts with an empty `seen_`, so an image used on two pages weighs on
    // both.
    for (const auto& page : pages)
        counts.push_back(PageCount(objects).of(page));
    return counts;
}

}  // namespace veltrin::PDFPagePixels
