#pragma once

namespace veltrin {

// The comparison divider's position as it is read out: the original's share of the width.
namespace DividerShare {

// The share in whole percent, 0 to 100: fraction × 100 cut towards zero (0.999 reads 99). A
// fraction that falls a hair short of a whole percent only through binary arithmetic, such as
// 0.7 − 0.05 or 57 ÷ 100, reads as that percent: the steps a user takes land where they say.
int percent(double fraction);

}  // namespace DividerShare
}  // namespace veltrin
