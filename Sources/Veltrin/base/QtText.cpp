/*
 * Converts UTF-8 by the string's length, embedded nulls included.
 */
#include "Veltrin/base/QtText.h"

namespace veltrin {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

}  // namespace veltrin
