#include "VeltrinCore/pdf/PDFImagePlacements.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace veltrin::PDFImagePlacements {

namespace {

using nlohmann::json;
using PDFObjectMap::member;

constexpr int mostReferenceSteps = 32;
constexpr int mostPageTreeNodes = 64;
constexpr int deepestForm = 12;
// Forms that draw each other many times would otherwise take exponential time and memory.
constexpr int mostFormDrawings = 10'000;
constexpr std::size_t mostImageDrawings = 1'000'000;
constexpr Matrix identity{1, 0, 0, 1, 0, 0};

using Bytes = std::vector<std::uint8_t>;

// Where a walk finds its named XObjects, and how its sites are named.
struct Scope {
    const json* resources = nullptr;  // the unresolved /Resources value
    std::string id;                   // "ref:<r>", "in:<owner>/Resources" or "none"
};

class PlacementWalk {
  public:
    PlacementWalk(const json& objects, const Content& content)
        : objects_(objects), content_(content) {}

    Result run(const std::vector<std::string>& pages) {
        for (std::size_t i = 0; i < pages.size(); ++i)
            walkPage(static_cast<int>(i), pages[i]);
        for (const auto& [image, names] : sites_)
            result_.sites[image] = static_cast<int>(names.size());
        return std::move(result_);
    }

  private:
    const json* resolve(const json* value) const {
        return PDFObjectMap::follow(objects_, value, mostReferenceSteps);
    }

    const json* streamDictionary(const std::string& reference) const {
        const auto* found = PDFObjectMap::entry(objects_, reference);
        return found == nullptr ? nullptr : PDFObjectMap::streamDictionaryOf(*found);
    }

    const json* dictionaryAt(const std::string& reference) const {
        json name = reference;
        const auto* value = resolve(&name);
        return value != nullptr && value->is_object() ? value : nullptr;
    }

    // The nearest node from `id` up the page tree holding `key`: its value and its reference.
    std::optional<std::pair<const json*, std::string>> inherited(std::string id,
                                                                 const char* key) const {
        for (int visited = 0; visited < mostPageTreeNodes; ++visited) {
            const auto* node = dictionaryAt(id);
            if (node == nullptr)
                return std::nullopt;
            if (const auto* value = member(node, key))
                return std::make_pair(value, id);
            const auto* parent = isReference(member(node, "/Parent"));
            if (parent == nullptr)
                return std::nullopt;
            id = parent->get<std::string>();
        }
        return std::nullopt;
    }

    std::optional<Matrix> matrix(const json* value) const {
        const auto* array = resolve(value);
        if (array == nullptr || !array->is_array() || array->size() != 6)
            return std::nullopt;
        Matrix m{};
        for (std::size_t i = 0; i < 6; ++i) {
            auto element = number(resolve(&(*array)[i]));
            if (!element)
                return std::nullopt;
            m[i] = *element;
        }
        return m;
    }

    // A page's content: one stream, or the streams of an array each followed by a line feed.
    std::optional<Bytes> bytes(const json* value) const {
        if (const auto* reference = isReference(value)) {
            if (streamDictionary(reference->get<std::string>()) != nullptr) {
                const auto* data = content_(reference->get<std::string>());
                return data == nullptr ? std::nullopt : std::optional<Bytes>(*data);
            }
        }
        const auto* parts = resolve(value);
        if (parts == nullptr || !parts->is_array())
            return std::nullopt;
        Bytes joined;
        for (const auto& part : *parts) {
            const auto* data = isReference(&part) ? content_(part.get<std::string>()) : nullptr;
            if (data == nullptr)
                return std::nullopt;
            joined.insert(joined.end(), data->begin(), data->end());
            joined.push_back('\n');
        }
        return joined;
    }

    void walkPage(int index, const std::string& page) {
        const auto* contents = member(dictionaryAt(page), "/Contents");
        if (contents == nullptr)
            return;
        auto data = bytes(contents);
        if (!data) {
            result_.problems.push_back("page " + std::to_string(index) + " content unreadable");
            return;
        }
        Scope scope{nullptr, "none"};
        if (auto found = inherited(page, "/Resources")) {
            scope.resources = found->first;
            scope.id = isReference(found->first) ? "ref:" + found->first->get<std::string>()
                                                 : "in:" + found->second + "/Resources";
        }
        if (data->size() >= 2)
            walk(*data, scope, identity, index, 0);
    }

    struct State {
        Matrix current;
        std::vector<Matrix> saved;
        const json* xobjects;
        std::string xobjectScope;
    };

    void walk(const Bytes& data, const Scope& scope, const Matrix& ctm, int page, int depth) {
        const auto* resources = resolve(scope.resources);
        const auto* named = member(
            resources != nullptr && resources->is_object() ? resources : nullptr, "/XObject");
        const auto* xobjects = resolve(named);
        State state{
            ctm,
            {},
            xobjects != nullptr && xobjects->is_object() ? xobjects : nullptr,
            isReference(named) ? "ref:" + named->get<std::string>() : scope.id + "/XObject"};
        operations(data, [&](const std::string& op, const std::vector<Operand>& operands) {
            perform(op, operands, state, scope, page, depth);
        });
    }

    void perform(const std::string& op, const std::vector<Operand>& operands, State& state,
                 const Scope& scope, int page, int depth) {
        if (op == "q") {
            state.saved.push_back(state.current);
        } else if (op == "Q" && !state.saved.empty()) {
            state.current = state.saved.back();
            state.saved.pop_back();
        } else if (op == "cm") {
            concatenate(operands, state);
        } else if (op == "Do" && !operands.empty() && operands.back().kind == Operand::Kind::name) {
            draw(operands.back().name, state, scope, page, depth);
        }
    }

    static void concatenate(const std::vector<Operand>& operands, State& state) {
        std::vector<double> numbers;
        for (auto it = operands.size() > 6 ? operands.end() - 6 : operands.begin();
             it != operands.end(); ++it) {
            if (it->kind == Operand::Kind::number)
                numbers.push_back(it->number);
        }
        if (numbers.size() == 6)
            state.current =
                multiply({numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]},
                         state.current);
    }

    void draw(const std::string& name, State& state, const Scope& scope, int page, int depth) {
        const auto* reference = isReference(member(state.xobjects, name));
        if (reference == nullptr)
            return;
        const auto& r = reference->get_ref<const std::string&>();
        const auto* dictionary = streamDictionary(r);
        auto subtype = PDFObjectMap::text(member(dictionary, "/Subtype"));
        if (subtype == "/Image")
            drawImage(r, *dictionary, state, name, page);
        else if (subtype == "/Form")
            drawForm(r, *dictionary, state.current, scope, page, depth);
    }

    void drawImage(const std::string& r, const json& dictionary, const State& state,
                   const std::string& name, int page) {
        sites_[r].insert(state.xobjectScope + "|" + name);
        auto width = number(resolve(member(&dictionary, "/Width")));
        auto height = number(resolve(member(&dictionary, "/Height")));
        const auto& [a, b, c, d, e, f] = state.current;
        double sx = std::hypot(a, b), sy = std::hypot(c, d);
        if (!width || !height || !(sx > 1e-6) || !(sy > 1e-6))
            return;
        if (++imageDrawings_ > mostImageDrawings)
            return tooMuch("image drawings over 1000000");
        std::array<double, 4> xs{e, a + e, c + e, a + c + e}, ys{f, b + f, d + f, b + d + f};
        result_.placements[r].push_back(
            {page,
             {*std::min_element(xs.begin(), xs.end()), *std::min_element(ys.begin(), ys.end()),
              *std::max_element(xs.begin(), xs.end()), *std::max_element(ys.begin(), ys.end())},
             *width / (sx / 72),
             *height / (sy / 72)});
    }

    void drawForm(const std::string& r, const json& dictionary, const Matrix& current,
                  const Scope& scope, int page, int depth) {
        if (std::find(stack_.begin(), stack_.end(), r) != stack_.end())
            return;
        if (++formDrawings_ > mostFormDrawings)
            return tooMuch("form drawings over 10000");
        const auto* data = content_(r);
        if (data == nullptr)
            return result_.problems.push_back("form " + r + " unreadable");
        Scope inner = scope;
        if (const auto* own = member(&dictionary, "/Resources")) {
            inner.resources = own;
            inner.id =
                isReference(own) ? "ref:" + own->get<std::string>() : "in:" + r + "/Resources";
        }
        auto start = multiply(matrix(member(&dictionary, "/Matrix")).value_or(identity), current);
        if (depth + 1 > deepestForm)
            return result_.problems.push_back("form nesting over 12");
        if (data->size() < 2)
            return;
        stack_.push_back(r);
        walk(*data, inner, start, page, depth + 1);
        stack_.pop_back();
    }

    void tooMuch(const std::string& problem) {
        if (std::find(result_.problems.begin(), result_.problems.end(), problem) ==
            result_.problems.end())
            result_.problems.push_back(problem);
    }

    const json& objects_;
    const Content& content_;
    Result result_;
    std::map<std::string, std::set<std::string>> sites_;
    std::vector<std::string> stack_;  // the forms being walked, outermost first
    int formDrawings_ = 0;
    std::size_t imageDrawings_ = 0;
};

}  // namespace

Result find(const PDFObjectMap::Map& objects, const std::vector<std::string>& pages,
            const Content& content) {
    return PlacementWalk(objects, content).run(pages);
}

std::map<std::string, int> referenceCounts(const PDFObjectMap::Map& objects) {
    std::map<std::string, int> counts;
    std::vector<const json*> pending;
    for (const auto& entry : objects)
        pending.push_back(&entry);
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (PDFObjectMap::isReference(*value))
            ++counts[value->get<std::string>()];
        else if (value->is_structured())
            for (const auto& child : *value)
                pending.push_back(&child);
    }
    return counts;
}

const nlohmann::json* isReference(const nlohmann::json* value) {
    return value != nullptr && PDFObjectMap::isReference(*value) ? value : nullptr;
}

std::optional<double> number(const nlohmann::json* value) {
    return PDFObjectMap::number(value);
}

Matrix multiply(const Matrix& m, const Matrix& n) {
    const auto& [a, b, c, d, e, f] = m;
    const auto& [A, B, C, D, E, F] = n;
    return {a * A + b * C, a * B + b * D,     c * A + d * C,
            c * B + d * D, e * A + f * C + E, e * B + f * D + F};
}

}  // namespace veltrin::PDFImagePlacements
