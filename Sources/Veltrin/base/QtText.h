#pragma once

#include <QString>
#include <string>

namespace veltrin {

// A text of the core (UTF-8) as the widgets show it.
QString text(const std::string& value);

}  // namespace veltrin
