#pragma once

#include <QTest>

namespace veltrin::testing {

// Runs the event loop until `condition` holds or `milliseconds` pass; whether it came to hold.
// Tests wait with this rather than Qt's QTRY macros, which outside a QTest run end the test
// silently, as a pass, when their condition never holds.
template <typename Condition>
bool eventually(Condition condition, int milliseconds = 5000) {
    return QTest::qWaitFor(condition, milliseconds);
}

}  // namespace veltrin::testing
