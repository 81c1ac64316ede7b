#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeltrinCore/pdf/PDFObjectMap.h"
#include "VeltrinCore/wording/Refusals.h"

// Whether a document's actions let a copy keep what it does by itself: actions that run when
// it opens, or any action but a plain link, block a copy; links among pages block it unless the
// job keeps the document in place. Read from the object map alone. The walk is iterative, so
// no nesting of the map can exhaust a thread's stack; malformed values contribute nothing.
// Pure; safe from any thread.
namespace veltrin::PDFActions {

// The action types ("/GoTo", "/URI" …) of every action in the document but the opening action
// itself; repeats allowed, order unspecified (callers treat it as a set).
std::vector<std::string> types(const PDFObjectMap::Map& objects);

// automaticActions when an opening action (or one it chains through /Next) is anything but
// /GoTo, or any action is neither a link nor /URI; else pageLinks when a link action exists;
// else nothing.
std::optional<Refusals::PDFFeature> refusal(const PDFObjectMap::Map& objects);

}  // namespace veltrin::PDFActions
