/*
 * Checks closest_point_on_triangle against answers worked out by hand and against a slower
 * independent search. The first test uses a right triangle in the z = 0 plane and demands the
 * exact region and point for one query per region. The second draws random queries around three
 * fixed triangles, compares each answer with the brute force one and counts how often each region
 * comes back, so that a region left unvisited also fails.
 */
#include "closest_point_on_triangle.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mesh/geometry/vector.h"

namespace varnel {
namespace measure {
namespace {

// closest point by trying the face projection and the three sides
Point<3> brute_force_closest(const Point<3>& p, const Point<3>& a,
                             const Point<3>& b, const Point<3>& c) {
  std::vector<Point<3>> candidates;
  const std::array<const Point<3>*, 3> corners{{&a, &b, &c}};
  for (int side = 0; side < 3; ++side) {
    const Point<3>& from = *corners[side];
    const Vector<3> along(from, *corners[(side + 1) % 3]);
    // The projection onto the side's line, clamped to its ends: from (0,0,0) to (1,0,0), the query
    // (2,-0.5,0) gives 2, clamped to 1, the far corner. A side of zero length would divide by
    // zero, so it yields its start corner.
    const double s =
        along.length2() > 0
            ? std::clamp(Vector<3>(from, p).dot(along) / along.length2(), 0.,
                         1.)
            : 0.;
    candidates.push_back(from + along * s);
  }
  const Vector<3> n = cross(Vector<3>(a, b), Vector<3>(a, c));
  if (n.length2() > 0) {
    // n is not unit length, hence the division by its squared length: with n = (0,0,4) and p 5
    // above the plane, 20 / 16 * 4 takes off exactly 5.
    const Point<3> q = p - n * (Vector<3>(a, p).dot(n) / n.length2());
    bool inside = true;
    for (int side = 0; side < 3; ++side) {
      const Point<3>& from = *corners[side];
      const Vector<3> along(from, *corners[(side + 1) % 3]);
      // n comes from the same corner order as the sides, so the sign test holds for either
      // winding; a point on a side counts as inside.
      inside = inside && cross(along, Vector<3>(from, q)).dot(n) >= 0;
    }
    if (inside) {
      candidates.push_back(q);
    }
  }
  // The sides always add three candidates, so the first one exists even for a collinear triangle.
  Point<3> best = candidates[0];
  for (const auto& candidate : candidates) {
    if (Vector<3>(p, candidate).length2() < Vector<3>(p, best).length2()) {
      best = candidate;
    }
  }
  return best;
}

TEST(ClosestPointOnTriangle, AnswersTheRegionOfTheQuery) {
  const Point<3> a{{0, 0, 0}};
  const Point<3> b{{1, 0, 0}};
  const Point<3> c{{0, 1, 0}};
  struct Case {
    Point<3> query;
    TriangleRegion region;
    Point<3> closest;
  };
  const Case cases[] = {
      {Point<3>{{-1, -1, 1}}, TriangleRegion::vertex0, a},
      {Point<3>{{2, -0.5, 0}}, TriangleRegion::vertex1, b},
      {Point<3>{{-0.5, 2, 3}}, TriangleRegion::vertex2, c},
      {Point<3>{{0.5, -1, 2}}, TriangleRegion::edge01, Point<3>{{0.5, 0, 0}}},
      {Point<3>{{1, 1, -1}}, TriangleRegion::edge12, Point<3>{{0.5, 0.5, 0}}},
      {Point<3>{{-1, 0.25, 0}}, TriangleRegion::edge20, Point<3>{{0, 0.25, 0}}},
      {Point<3>{{0.25, 0.5, 5}}, TriangleRegion::face,
       Point<3>{{0.25, 0.5, 0}}},
  };
  for (const Case& c_ : cases) {
    SCOPED_TRACE(c_.query.string());
    const ClosestPoint found = closest_point_on_triangle(c_.query, a, b, c);
    EXPECT_EQ(found.region, c_.region);
    EXPECT_EQ(found.point, c_.closest);
  }
}

TEST(ClosestPointOnTriangle, MatchesBruteForceInEveryRegion) {
  struct Case {
    const char* name;
    std::array<Point<3>, 3> triangle;
    bool degenerate;
  };
  const Case cases[] = {
      {"tilted",
       {{Point<3>{{0.1, -0.3, 0.2}}, Point<3>{{1.2, 0.1, -0.4}},
         Point<3>{{-0.2, 0.9, 0.7}}}},
       false},
      {"obtuse sliver",
       {{Point<3>{{0, 0, 0}}, Point<3>{{2, 0, 0.1}}, Point<3>{{1, 0.05, 0}}}},
       false},
      {"collinear",
       {{Point<3>{{0, 0, 0}}, Point<3>{{2, 2, 2}}, Point<3>{{1, 1, 1}}}},
       true},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-2., 3.);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& [a, b, d] = c.triangle;
    std::array<int, 7> hits{};
    for (int i = 0; i < 20000; ++i) {
      const Point<3> p{
          {coordinate(random), coordinate(random), coordinate(random)}};
      const ClosestPoint found = closest_point_on_triangle(p, a, b, d);
      const Point<3> expected = brute_force_closest(p, a, b, d);
      // A triangle is convex, so its closest point is unique and the points themselves can be
      // compared, not just their distances.
      ASSERT_NEAR(Vector<3>(found.point, expected).length(), 0., 1e-9)
          << p.string();
      ++hits[static_cast<int>(found.region)];
      // A vertex answer must be the corner itself, without rounding; the index relies on the
      // vertex regions being numbered 0 to 2.
      if (found.region <= TriangleRegion::vertex2) {
        ASSERT_EQ(found.point, c.triangle[static_cast<int>(found.region)]);
      }
    }
    for (int region = 0; region < 7; ++region) {
      if (!c.degenerate) {
        EXPECT_GT(hits[region], 20) << "region " << region;
      }
    }
    // Only the collinear triangle is really checked here; the others compare 0 with 0.
    EXPECT_EQ(c.degenerate ? hits[6] : 0, 0);
  }
}

}  // namespace
}  // namespace measure
}  // namespace varnel
