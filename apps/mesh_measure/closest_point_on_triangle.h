#pragma once

#include <cstdint>

#include "mesh_snapshot.h"
#include "platform/mesh/geometry/point.h"

namespace varnel {
namespace measure {

/// Which feature of a triangle holds the point closest to a query point.
enum class TriangleRegion : std::uint8_t {
  vertex0,
  vertex1,
  vertex2,
  edge01,
  edge12,
  edge20,
  face
};

struct ClosestPoint {
  Point<3> point;
  TriangleRegion region = TriangleRegion::face;
};

/// The point of triangle (a, b, c) closest to `query`, found by the Voronoi
/// region of the query (vertex, edge or face). Also safe on degenerate
/// triangles, which answer a point of one of their sides.
ClosestPoint closest_point_on_triangle(const Point<3>& query, const Point<3>& a,
                                       const Point<3>& b, const Point<3>& c);

/// Squared distance from `query` to triangle (a, b, c), by the same regions.
double squared_distance_to_triangle(const Coordinates& query,
                                    const Coordinates& a, const Coordinates& b,
                                    const Coordinates& c);

}  // namespace measure
}  // namespace varnel
