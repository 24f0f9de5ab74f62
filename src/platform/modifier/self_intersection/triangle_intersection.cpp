#include "platform/modifier/self_intersection/triangle_intersection.h"

#include <algorithm>
#include <cmath>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>

namespace varnel {
namespace {

// filtered predicates: floating point where its sign is certain, exact
// arithmetic where it is not
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point3 = Kernel::Point_3;
using Segment3 = Kernel::Segment_3;
using Triangle3 = Kernel::Triangle_3;
using Corners = std::array<Point3, 3>;

Corners corners_of(const IndexedTriangle& triangle) {
  Corners corners;
  for (int c = 0; c < 3; ++c) {
    const Point<3>& p = triangle.points[c];
    corners[c] = Point3(p.value(0), p.value(1), p.value(2));
  }
  return corners;
}

bool is_degenerate(const Corners& c) {
  return CGAL::collinear(c[0], c[1], c[2]);
}

bool point_meets(const Point3& p, const Corners& other) {
  if (!is_degenerate(other)) {
    return CGAL::do_intersect(Triangle3(other[0], other[1], other[2]), p);
  }
  const auto ends = std::minmax_element(other.begin(), other.end());
  if (*ends.first == *ends.second) {
    return p == *ends.first;
  }
  return Segment3(*ends.first, *ends.second).has_on(p);
}

// collinear corners span the segment between the lexicographic extremes
bool segment_meets(const Point3& s, const Point3& t, const Corners& other) {
  if (!is_degenerate(other)) {
    return CGAL::do_intersect(Triangle3(other[0], other[1], other[2]),
                              Segment3(s, t));
  }
  const auto ends = std::minmax_element(other.begin(), other.end());
  if (*ends.first == *ends.second) {
    return Segment3(s, t).has_on(*ends.first);
  }
  return CGAL::do_intersect(Segment3(s, t),
                            Segment3(*ends.first, *ends.second));
}

// what the corners span, for triangles without a common corner: CGAL's
// triangle tests want proper triangles
bool spans_meet(const Corners& a, const Corners& b) {
  if (!is_degenerate(a)) {
    if (!is_degenerate(b)) {
      return CGAL::do_intersect(Triangle3(a[0], a[1], a[2]),
                                Triangle3(b[0], b[1], b[2]));
    }
    return spans_meet(b, a);
  }
  const auto ends = std::minmax_element(a.begin(), a.end());
  if (*ends.first == *ends.second) {
    return point_meets(*ends.first, b);
  }
  return segment_meets(*ends.first, *ends.second, b);
}

// the side from apex `v` to `x` runs into triangle (v, c, d) beyond v: x in
// its plane and within the angle at v
bool side_enters(const Point3& v, const Point3& x, const Point3& c,
                 const Point3& d) {
  return CGAL::orientation(v, c, d, x) == CGAL::COPLANAR &&
         CGAL::coplanar_orientation(v, c, d, x) != CGAL::NEGATIVE &&
         CGAL::coplanar_orientation(v, d, c, x) != CGAL::NEGATIVE;
}

// triangles (v, a1, a2) and (v, b1, b2), proper, with only v in common
bool meet_beyond_apex(const Point3& v, const Point3& a1, const Point3& a2,
                      const Point3& b1, const Point3& b2) {
  // one triangle wholly on one side of the other's plane but for v: the
  // usual case, settled by two orientations
  const auto a1_side = CGAL::orientation(v, b1, b2, a1);
  if (a1_side != CGAL::COPLANAR &&
      a1_side == CGAL::orientation(v, b1, b2, a2)) {
    return false;
  }
  const auto b1_side = CGAL::orientation(v, a1, a2, b1);
  if (b1_side != CGAL::COPLANAR &&
      b1_side == CGAL::orientation(v, a1, a2, b2)) {
    return false;
  }
  // the intersection is convex and holds v: any other point of it shows on
  // the far side of one triangle, or on one of the sides at v
  const Triangle3 a(v, a1, a2);
  const Triangle3 b(v, b1, b2);
  return CGAL::do_intersect(Segment3(a1, a2), b) ||
         CGAL::do_intersect(Segment3(b1, b2), a) ||
         side_enters(v, a1, b1, b2) || side_enters(v, a2, b1, b2) ||
         side_enters(v, b1, a1, a2) || side_enters(v, b2, a1, a2);
}

// a filter in plain doubles ahead of the exact tests (plane_filter.h): it
// finds a plane that keeps the two triangles apart but for their shared
// corners, and answers only when the rounding bound cannot change a sign
// it relies on
using plane_filter::cross;
using plane_filter::in_range;
using plane_filter::l1;
using plane_filter::minus;
using plane_filter::side;
using plane_filter::Vec;

// the corners of `b` not shared with the other triangle are all certainly
// on side `wanted` (0: either)
bool all_on_side(const IndexedTriangle::Plane& plane, const Point<3>& origin,
                 const IndexedTriangle& b, const std::array<bool, 3>& b_shared,
                 int wanted) {
  for (int c = 0; c < 3; ++c) {
    if (b_shared[c]) {
      continue;
    }
    const int s = side(plane.normal, plane.factor, origin, b.points[c]);
    if (s == 0 || (wanted != 0 && s != wanted)) {
      return false;
    }
    wanted = s;
  }
  return true;
}

// a plane through the shared corners with `a` on one side (or on it) and
// the rest of `b` strictly on the other: `a`'s own plane, a plane through
// one of its sides square to it (`a` on the positive side), or through a
// lone shared corner along the far side (`a` on the negative side), which
// parts two triangles across a corner from each other, as a regular grid
// has many
bool some_plane_parts(const IndexedTriangle& a,
                      const std::array<bool, 3>& a_shared,
                      const IndexedTriangle& b,
                      const std::array<bool, 3>& b_shared) {
  if (all_on_side(a.plane, a.points[0], b, b_shared, 0)) {
    return true;
  }
  for (int c = 0; c < 3; ++c) {
    const int next = (c + 1) % 3;
    const int prev = (c + 2) % 3;
    if (!a_shared[prev]) {
      if (all_on_side(a.side_plane(c), a.points[c], b, b_shared, -1)) {
        return true;
      }
    } else if (!a_shared[c] && !a_shared[next] &&
               all_on_side(a.side_plane(c), a.points[prev], b, b_shared, 1)) {
      return true;
    }
  }
  return false;
}

}  // namespace

const IndexedTriangle::Plane& IndexedTriangle::side_plane(int c) const {
  if (!has_side_planes_) {
    for (int k = 0; k < 3; ++k) {
      const Vec side_vector = minus(points[(k + 1) % 3], points[k]);
      const double size = l1(side_vector);
      side_planes_[k] = {cross(plane.normal, side_vector),
                         in_range(size) ? plane.factor * size : 0.};
    }
    has_side_planes_ = true;
  }
  return side_planes_[c];
}

bool triangles_meet_beyond_shared(const IndexedTriangle& a,
                                  const IndexedTriangle& b) {
  // corner c of `a` is corner at_b[c] of `b`, or -1
  std::array<int, 3> at_b{{-1, -1, -1}};
  int nb_shared = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (a.vertices[i] == b.vertices[j]) {
        at_b[i] = j;
        ++nb_shared;
      }
    }
  }
  if (nb_shared < 3) {
    std::array<bool, 3> a_shared;
    std::array<bool, 3> b_shared{{false, false, false}};
    for (int c = 0; c < 3; ++c) {
      a_shared[c] = at_b[c] >= 0;
      if (a_shared[c]) {
        b_shared[at_b[c]] = true;
      }
    }
    if (some_plane_parts(a, a_shared, b, b_shared) ||
        some_plane_parts(b, b_shared, a, a_shared)) {
      return false;
    }
  }
  const Corners pa = corners_of(a);
  const Corners pb = corners_of(b);
  if (nb_shared == 0) {
    return spans_meet(pa, pb);
  }
  if (nb_shared == 3 || is_degenerate(pa) || is_degenerate(pb)) {
    return true;
  }
  if (nb_shared == 2) {
    // side (u, v) in common: they overlap only when folded onto one another,
    // in one plane with their third corners on the same side of the side
    const int i = static_cast<int>(std::find(at_b.begin(), at_b.end(), -1) -
                                   at_b.begin());
    const Point3& u = pa[(i + 1) % 3];
    const Point3& v = pa[(i + 2) % 3];
    int j = 0;
    while (b.vertices[j] == a.vertices[(i + 1) % 3] ||
           b.vertices[j] == a.vertices[(i + 2) % 3]) {
      ++j;
    }
    return CGAL::orientation(u, v, pa[i], pb[j]) == CGAL::COPLANAR &&
           CGAL::coplanar_orientation(u, v, pa[i], pb[j]) == CGAL::POSITIVE;
  }
  const int i = static_cast<int>(
      std::find_if(at_b.begin(), at_b.end(), [](int c) { return c >= 0; }) -
      at_b.begin());
  const int j = at_b[i];
  return meet_beyond_apex(pa[i], pa[(i + 1) % 3], pa[(i + 2) % 3],
                          pb[(j + 1) % 3], pb[(j + 2) % 3]);
}

}  // namespace varnel
