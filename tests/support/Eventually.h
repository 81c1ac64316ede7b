#pragma once

#include <QTest>

#include "Polled.h"

namespace veltrin::testing {

// Runs the event loop until `condition` holds or `milliseconds` pass (by default the tests'
// patience); whether it came to hold.
// Tests wait with this rather than Qt's QTRY macros, which outside a QTest run end the test
// silently, as a pass, when their condition never holds.
template <typename Condition>
bool eventually(Condition condition, int milliseconds = static_cast<int>(patience.count())) {
    return QTest::qWaitFor(condition, milliseconds);
}

}  // namespace veltrin::testing
