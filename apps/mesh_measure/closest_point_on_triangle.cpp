/*
 * Finds the point of a triangle nearest to a query and names the corner, side or interior that
 * holds it. Both public functions share one series of region tests, which returns at the first
 * region that fits and turns to a search of the three sides when the final weights are unusable.
 * One function hands back the point with its region, the other just the squared length of the gap,
 * with no square root taken.
 */
#include "closest_point_on_triangle.h"

#include <algorithm>
#include <array>
#include <limits>

#include "vector3.h"

namespace varnel {
namespace measure {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

using TriangleCorners = std::array<V3, 3>;

struct Closest {
  V3 point;
  TriangleRegion region;
};

// closest point on the three sides: the answer for a triangle too thin for
// the region tests to be trusted
Closest closest_on_sides(const V3& p, const TriangleCorners& t) {
  static constexpr std::array<TriangleRegion, 3> kEdges{
      {TriangleRegion::edge01, TriangleRegion::edge12, TriangleRegion::edge20}};
  static constexpr std::array<TriangleRegion, 3> kVertices{
      {TriangleRegion::vertex0, TriangleRegion::vertex1,
       TriangleRegion::vertex2}};
  Closest best{t[0], TriangleRegion::vertex0};
  double best_d2 = kInfinity;
  for (int side = 0; side < 3; ++side) {
    const V3& from = t[side];
    const V3& to = t[(side + 1) % 3];
    const V3 along = to - from;
    const double length2 = dot(along, along);
    // Position of the projection along the side, held to [0, 1]; a side of zero length takes 0,
    // which avoids a division by zero and yields its first corner.
    const double s =
        length2 > 0 ? std::clamp(dot(p - from, along) / length2, 0., 1.) : 0.;
    Closest candidate{from + along * s, kEdges[side]};
    // The clamp returns its bounds exactly, so these comparisons are reliable. The corner itself
    // is copied because from + along * 1 may round to something other than `to`.
    if (s == 0) {
      candidate = {from, kVertices[side]};
    } else if (s == 1) {
      candidate = {to, kVertices[(side + 1) % 3]};
    }
    const V3 gap = p - candidate.point;
    const double d2 = dot(gap, gap);
    if (d2 < best_d2) {
      best_d2 = d2;
      best = candidate;
    }
  }
  return best;
}

// regions tested in turn as in Ericson, Real-Time Collision Detection 5.1.5
Closest closest_on_triangle(const V3& p, const TriangleCorners& t) {
  const V3& a = t[0];
  const V3& b = t[1];
  const V3& c = t[2];
  const V3 ab = b - a;
  const V3 ac = c - a;
  const V3 ap = p - a;
  const double d1 = dot(ab, ap);
  const double d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) {
    return {a, TriangleRegion::vertex0};
  }
  const V3 bp = p - b;
  const double d3 = dot(ab, bp);
  const double d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) {
    return {b, TriangleRegion::vertex1};
  }
  // Unscaled weight of c, negative when p projects beyond side ab. With a=(0,0,0), b=(4,0,0),
  // c=(0,4,0) and p=(1,-2,0): d1=4, d2=-8, d3=-12, d4=-8, so vc=-128 and the answer lies 4/16
  // along ab, at (1,0,0).
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    return {a + ab * (d1 / (d1 - d3)), TriangleRegion::edge01};
  }
  const V3 cp = p - c;
  const double d5 = dot(ab, cp);
  const double d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) {
    return {c, TriangleRegion::vertex2};
  }
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    return {a + ac * (d2 / (d2 - d6)), TriangleRegion::edge20};
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return {b + (c - b) * w, TriangleRegion::edge12};
  }
  const double sum = va + vb + vc;
  // Written as a negation so that a NaN weight, which fails every comparison, also goes to the
  // sides.
  if (!(va >= 0 && vb >= 0 && vc >= 0 && sum > 0)) {
    return closest_on_sides(p, t);
  }
  return {a + ab * (vb / sum) + ac * (vc / sum), TriangleRegion::face};
}

}  // namespace

ClosestPoint closest_point_on_triangle(const Point<3>& query, const Point<3>& a,
                                       const Point<3>& b, const Point<3>& c) {
  const Closest closest = closest_on_triangle(
      to_v3(query.values()),
      {{to_v3(a.values()), to_v3(b.values()), to_v3(c.values())}});
  return {Point<3>(to_coordinates(closest.point)), closest.region};
}

double squared_distance_to_triangle(const Coordinates& query,
                                    const Coordinates& a, const Coordinates& b,
                                    const Coordinates& c) {
  const V3 p = to_v3(query);
  const V3 gap =
      p - closest_on_triangle(p, {{to_v3(a), to_v3(b), to_v3(c)}}).point;
  return dot(gap, gap);
}

}  // namespace measure
}  // namespace varnel
