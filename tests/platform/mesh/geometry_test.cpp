/*
 * Checks points, vectors and triangles where floating point is delicate: tiny divisors, NaN,
 * extreme scales and nearly flat shapes. Refused divisions and normalizations throw, whereas a
 * triangle without a usable normal answers an empty optional, which has to be tested before it is
 * read. The tests build their values locally and share no state.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/mesh/geometry/triangle.h"

namespace varnel {
namespace {

TEST(PointDivision, RefusesDivisorsNotAboveTheThreshold) {
  const Point<3> p{{1, 2, 3}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is in the list because it compares false with everything, so a check for a magnitude at or
  // below the threshold would let it through. 1e-30 itself is refused, while 2e-30 passes.
  for (const double divisor : {0., 1e-30, -1e-30, 1e-31, nan}) {
    try {
      p / divisor;
      FAIL() << "no exception for " << divisor;
    } catch (const TarnicException& e) {
      EXPECT_STREQ(e.what(),
                   "[Point::operator/] Cannot divide Point by something close "
                   "to zero");
    }
  }
  EXPECT_EQ((p / 2e-30).value(0), 1 / 2e-30);
  EXPECT_EQ(Vector<3>(p) / -2., Vector<3>({-0.5, -1, -1.5}));
}

TEST(VectorArithmetic, DotCrossAndNormalize) {
  const Vector<3> x({1, 0, 0});
  const Vector<3> y({0, 1, 0});
  EXPECT_EQ(cross(x, y), Vector<3>({0, 0, 1}));
  EXPECT_EQ(x.dot(y), 0.);
  EXPECT_EQ(Vector<3>({3, 4, 0}).normalize(), Vector<3>({0.6, 0.8, 0}));
  EXPECT_THROW(Vector<3>().normalize(), TarnicException);
}

TEST(TriangleNormal, UnitForProperTrianglesAtAnyScale) {
  // At 1e-150 the cross product is near 1e-300 and its squared length underflows to zero; at 1e150
  // the square overflows. Normalizing it directly would fail at both ends.
  for (const double scale : {1e-150, 1e-20, 1., 1e20, 1e150}) {
    const Point<3> a{{0, 0, 0}}, b{{scale, 0, 0}}, c{{0, scale, 0}};
    const auto normal = Triangle<3>(a, b, c).normal();
    ASSERT_TRUE(normal) << scale;
    EXPECT_NEAR(normal->value(2), 1., 1e-15) << scale;
    EXPECT_EQ(normal->value(0), 0.);
  }
}

TEST(TriangleNormal, EmptyForDegenerateTriangles) {
  const double inf = std::numeric_limits<double>::infinity();
  const Point<3> o{{0, 0, 0}}, x{{1, 0, 0}}, x2{{2, 0, 0}};
  EXPECT_FALSE(Triangle<3>(o, x, x2).normal());  // collinear
  EXPECT_FALSE(Triangle<3>(o, o, x).normal());   // two corners at one point
  EXPECT_FALSE(Triangle<3>(o, o, o).normal());
  // Over a base of length 1, a height of 1e-14 counts as flat, while 1e-6 still has a normal.
  const Point<3> flat{{0.5, 1e-14, 0}}, far{{0, inf, 0}};
  const Point<3> thin{{0.5, 1e-6, 0}};
  EXPECT_FALSE(Triangle<3>(o, x, flat).normal());
  EXPECT_FALSE(Triangle<3>(flat, o, x).normal());  // whichever corner first
  EXPECT_FALSE(Triangle<3>(o, x, far).normal());
  EXPECT_TRUE(Triangle<3>(o, x, thin).normal());
}

TEST(TriangleSetPoint, RedirectsOnlyThisValue) {
  const Point<3> a{{0, 0, 0}}, b{{1, 0, 0}}, c{{0, 1, 0}}, d{{0, -1, 0}};
  Triangle<3> triangle(a, b, c);
  triangle.set_point(2, d);
  EXPECT_EQ(triangle.point(2), d);
  EXPECT_EQ(c, (Point<3>{{0, 1, 0}}));
  EXPECT_NEAR(triangle.normal()->value(2), -1., 1e-15);
}

TEST(TriangleQuality, EquilateralIsOneAndSliversNearZero) {
  const Point<3> a{{0, 0, 0}}, b{{1, 0, 0}};
  const Point<3> top{{0.5, std::sqrt(3.) / 2, 0}};
  EXPECT_NEAR(Triangle<3>(a, b, top).quality(), 1., 1e-12);
  const Point<3> low{{0.5, 0.01, 0}};
  // Quality is 4 * sqrt(3) * area / sum of squared side lengths. Here the area is 1 * 0.01 / 2 =
  // 0.005 and the sum is 1 + 2 * (0.25 + 0.0001) = 1.5002, which gives about 0.023.
  EXPECT_NEAR(Triangle<3>(a, b, low).quality(),
              4 * std::sqrt(3.) * 0.005 / 1.5002, 1e-12);
  // All sides have length zero, so the plain formula would be 0 / 0; the answer must be 0 and not
  // NaN.
  EXPECT_EQ(Triangle<3>(a, a, a).quality(), 0.);
}

}  // namespace
}  // namespace varnel
