// the index's float boxes must hold the boxes they stand for, or a query
// would miss a triangle that touches the fan
#include <limits>

#include <gtest/gtest.h>

#include "platform/modifier/triangle_index.h"

namespace varnel {
namespace {

TEST(FloatBox, HoldsTheBoxItWasMadeFrom) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    double low;
    double high;
  } kCases[] = {
      {"zero", 0., 0.},
      {"between floats", 0.1, 1. / 3.},
      {"negative", -1. / 3., -0.1},
      {"tiny, below the floats' normal range", -1e-42, 1e-42},
      {"a float's rounding below 1e8", 1e8 + 3., 1e8 + 5.},
      {"beyond the floats' range", -1e300, 1e300},
      {"at the floats' largest", -kLargest, kLargest},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Box box{{{c.low, c.low, c.low}}, {{c.high, c.high, c.high}}};
    const FloatBox rounded = FloatBox::around(box);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_LE(static_cast<double>(rounded.min[axis]), c.low);
      EXPECT_GE(static_cast<double>(rounded.max[axis]), c.high);
    }
    EXPECT_TRUE(rounded.overlaps(FloatBox::around(
        Box{{{c.high, c.high, c.high}}, {{c.high, c.high, c.high}}})));
  }
}

}  // namespace
}  // namespace varnel
