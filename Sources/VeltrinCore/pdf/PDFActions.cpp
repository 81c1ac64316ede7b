/*
 * Collects the types of the actions in a PDF object map and derives a refusal from them.
 * ActionReader visits every value and keeps two lists, one for ordinary actions and one for the
 * chain that starts at /OpenAction. types() returns the first list; refusal() judges the opening
 * chain before it looks at the ordinary actions. A reader serves for one read(), which moves the
 * result out.
 */
#include "VeltrinCore/pdf/PDFActions.h"

#include <deque>
#include <set>
#include <utility>

namespace veltrin::PDFActions {

namespace {

using nlohmann::json;
using PDFObjectMap::member;

// An action can be listed more than once, for example through the /A that refers to it and again
// when the walk reaches its own entry.
struct Reading {
    std::vector<std::string> types;
    std::vector<std::string> openingTypes;
};

class ActionReader {
  public:
    explicit ActionReader(const json& objects) : objects_(objects) {}

    Reading read() {
        // Gathered before the walk, because an action's entry may come earlier in the map than the
        // dictionary whose /OpenAction names it.
        auto opening = openingKeys();
        for (const auto& [key, entry] : objects_.items())
            walk(entry, opening.contains(key));
        return std::move(reading_);
    }

  private:
    std::set<std::string> openingKeys() const {
        std::set<std::string> keys;
        for (const auto& [key, entry] : objects_.items()) {
            const auto* dictionary =
                entry.is_object() ? PDFObjectMap::dictionaryOf(entry) : nullptr;
            if (auto reference = PDFObjectMap::text(member(dictionary, "/OpenAction")))
                keys.insert("obj:" + std::string(*reference));
        }
        return keys;
    }

    std::optional<std::string> typeOf(const json* action) const {
        auto type = PDFObjectMap::text(member(PDFObjectMap::dictionary(objects_, action), "/S"));
        return type ? std::optional<std::string>(*type) : std::nullopt;
    }

    void add(const json* action) {
        if (auto type = typeOf(action))
            reading_.types.push_back(*type);
    }

    // Every value under `start`, each with its opening flag, without recursion.
    void walk(const json& start, bool opening) {
        std::vector<std::pair<const json*, bool>> pending{{&start, opening}};
        while (!pending.empty()) {
            auto [value, flag] = pending.back();
            pending.pop_back();
            if (value->is_array()) {
                for (const auto& element : *value)
                    pending.emplace_back(&element, false);
            } else if (value->is_object()) {
                readDictionary(*value, flag);
                // The flag passes from an entry to its "value" and is set for an /OpenAction
                // written in place. It goes no deeper, so other values inside an opening action
                // are walked as ordinary ones.
                for (const auto& [key, child] : value->items())
                    pending.emplace_back(&child, key == "/OpenAction" || (key == "value" && flag));
            }
        }
    }

    void readDictionary(const json& dictionary, bool opening) {
        auto type = PDFObjectMap::text(member(&dictionary, "/S"));
        // Other kinds of dictionary use /S too, so /Type must confirm an action. Flagged ones are
        // left to readOpeningChain(), or an opening action would also be listed here.
        if (!opening && type && dictionary.value("/Type", json()) == "/Action")
            reading_.types.emplace_back(*type);
        if (const auto* action = member(&dictionary, "/A"); action && !action->is_array())
            add(action);
        // An array here is a destination to show, not an action.
        if (const auto* open = member(&dictionary, "/OpenAction"); open && !open->is_array())
            readOpeningChain(*open);
        // /Next holds either one action or an array of them.
        if (const auto* next = member(&dictionary, "/Next"); next && next->is_array()) {
            for (const auto& element : *next)
                add(&element);
        } else if (next) {
            add(next);
        }
        // Each value in /AA is the action for one trigger, so the trigger names themselves are not
        // needed.
        if (const auto* triggers = PDFObjectMap::dictionary(objects_, member(&dictionary, "/AA"))) {
            for (const auto& action : *triggers)
                add(&action);
        }
    }

    void readOpeningChain(const json& start) {
        std::deque<const json*> queue{&start};
        std::set<std::string> seen;
        while (!queue.empty()) {
            const json* value = queue.front();
            queue.pop_front();
            // Only references are remembered, since a value written in place cannot contain
            // itself. A chain that leads back to "7 0 R" ends at the second meeting instead of
            // looping.
            if (value->is_string() && !seen.insert(value->get<std::string>()).second)
                continue;
            // A dictionary in place, or the one a reference names.
            const json* action = PDFObjectMap::dictionary(objects_, value);
            if (action == nullptr)
                continue;
            if (auto type = PDFObjectMap::text(member(action, "/S")))
                reading_.openingTypes.emplace_back(*type);
            if (const auto* next = member(action, "/Next"); next && next->is_array()) {
                for (const auto& element : *next)
                    queue.push_back(&element);
            } else if (next) {
                queue.push_back(next);
            }
        }
    }

    const json& objects_;
    Reading reading_;
};

}  // namespace

std::vector<std::string> types(const PDFObjectMap::Map& objects) {
    return ActionReader(objects).read().types;
}

std::optional<Refusals::PDFFeature> refusal(const PDFObjectMap::Map& objects) {
    auto reading = ActionReader(objects).read();
    for (const auto& type : reading.openingTypes) {
        // Moving to a place in the document is the one thing accepted on opening; any other type
        // in the chain refuses at once.
        if (type != "/GoTo")
            return Refusals::PDFFeature::automaticActions;
    }
    std::optional<Refusals::PDFFeature> answer;
    for (const auto& type : reading.types) {
        // Ordinary links are passed over here, though a /URI in the opening chain has already been
        // refused above.
        if (type == "/URI")
            continue;
        answer = Refusals::pdfFeatureFromAction(type);
        // Automatic actions outrank the other features, so they end the search, while any other
        // answer lets it go on.
        if (answer == Refusals::PDFFeature::automaticActions)
            return answer;
    }
    return answer;
}

}  // namespace veltrin::PDFActions
