/*
 * Copies a surface's live geometry into flat arrays and measures axis-aligned boxes. The snapshot
 * takes its points and triangles from live_arrays, then walks the surface again for the normals,
 * so both walks must list triangles in the same order. One box routine serves snapshots and
 * surfaces alike: the caller passes a loop that feeds it points.
 */
#include "mesh_snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/mesh/surface/live_arrays.h"

namespace varnel {
namespace measure {
namespace {

template <typename ForEachPoint>
BoundingBox box_of(const ForEachPoint& for_each_point) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // Starting inverted lets the first point set both bounds, and leaves lo above hi when no point
  // arrives, which is what empty() tests.
  BoundingBox box{{kInfinity, kInfinity, kInfinity},
                  {-kInfinity, -kInfinity, -kInfinity}};
  for_each_point([&](const Coordinates& p) {
    for (int a = 0; a < 3; ++a) {
      box.lo[a] = std::min(box.lo[a], p[a]);
      box.hi[a] = std::max(box.hi[a], p[a]);
    }
  });
  return box;
}

}  // namespace

MeshSnapshot take_snapshot(const TriangulatedSurface<3>& surface) {
  MeshArrays arrays = live_arrays(surface);
  MeshSnapshot mesh;
  mesh.points = std::move(arrays.points);
  mesh.triangles = std::move(arrays.triangles);
  mesh.normals.reserve(mesh.triangles.size());
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  // the live triangles in the same order as live_arrays lists them
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto normal = surface.triangle(t).normal();
    // A triangle without a normal still gets an entry, since normals are looked up by triangle
    // index; has_normal recognises the NaN.
    mesh.normals.push_back(normal ? normal->values()
                                  : Coordinates{kNone, kNone, kNone});
  }
  return mesh;
}

Coordinates BoundingBox::center() const {
  if (empty()) {
    return {0, 0, 0};
  }
  // Halving the difference avoids overflow in lo + hi, as with 1e308 and 1.5e308.
  return {lo[0] + 0.5 * (hi[0] - lo[0]), lo[1] + 0.5 * (hi[1] - lo[1]),
          lo[2] + 0.5 * (hi[2] - lo[2])};
}

double BoundingBox::extent() const {
  return empty() ? 0 : std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

double BoundingBox::diagonal() const {
  // Without the empty test, the inverted infinite bounds would give an infinite diagonal.
  return empty() ? 0 : std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

BoundingBox bounding_box(const MeshSnapshot& mesh) {
  return box_of([&](const auto& visit) {
    for (const Coordinates& p : mesh.points) {
      visit(p);
    }
  });
}

double bounding_box_diagonal(const MeshSnapshot& mesh) {
  return bounding_box(mesh).diagonal();
}

double bounding_box_diagonal(const TriangulatedSurface<3>& surface) {
  return box_of([&](const auto& visit) {
           for (index_t v = 0; v < surface.nb_vertices(); ++v) {
             if (!surface.is_vertex_removed(v)) {
               visit(surface.point(v).values());
             }
           }
         })
      .diagonal();
}

}  // namespace measure
}  // namespace varnel
