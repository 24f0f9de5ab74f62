#include "mesh_snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnel {
namespace measure {
namespace {

template <typename ForEachPoint>
BoundingBox box_of(const ForEachPoint& for_each_point) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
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
  MeshSnapshot mesh;
  std::vector<index_t> renumbered(surface.nb_vertices(), NO_ID);
  mesh.points.reserve(surface.nb_active_vertices());
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      renumbered[v] = static_cast<index_t>(mesh.points.size());
      mesh.points.push_back(surface.point(v).values());
    }
  }
  mesh.triangles.reserve(surface.nb_active_polygons());
  mesh.normals.reserve(surface.nb_active_polygons());
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    std::array<index_t, 3> corners = surface.polygon_vertices(t);
    for (index_t& corner : corners) {
      corner = renumbered[corner];
    }
    mesh.triangles.push_back(corners);
    const auto normal = surface.triangle(t).normal();
    mesh.normals.push_back(normal ? normal->values()
                                  : Coordinates{kNone, kNone, kNone});
  }
  return mesh;
}

Coordinates BoundingBox::center() const {
  if (empty()) {
    return {0, 0, 0};
  }
  return {lo[0] + 0.5 * (hi[0] - lo[0]), lo[1] + 0.5 * (hi[1] - lo[1]),
          lo[2] + 0.5 * (hi[2] - lo[2])};
}

double BoundingBox::extent() const {
  return empty() ? 0 : std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}

double BoundingBox::diagonal() const {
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
