/*
 * Answers normals, the border test and the edge switch for a surface. The geometric queries start
 * from the fan of corners kept for each vertex and read the points through the polygons it lists,
 * so they need neither edges nor index checks of their own. Edges are derived data, built from the
 * polygons on request and dropped as a whole.
 */
#include "platform/mesh/surface/surface_mesh.h"

#include "platform/mesh/geometry/triangle.h"
#include "platform/mesh/surface/surface_edges.h"

namespace varnel {
template <index_t dimension>
SurfaceMesh<dimension>::SurfaceMesh() = default;

template <index_t dimension>
SurfaceMesh<dimension>::~SurfaceMesh() = default;

template <index_t dimension>
absl::optional<Vector<3>> SurfaceMesh<dimension>::polygon_normal(
    index_t polygon) const {
  const auto& corners = polygons_[polygon];
  return Triangle<3>(points_[corners[0]], points_[corners[1]],
                     points_[corners[2]])
      .normal();
}

template <index_t dimension>
absl::optional<Vector<3>> SurfaceMesh<dimension>::polygon_vertex_normal(
    index_t vertex) const {
  Vector<3> sum;
  for (const auto& corner : polygons_around_vertex_[vertex]) {
    if (const auto normal = polygon_normal(corner.polygon_id)) {
      sum += *normal;
    }
  }
  // The negated comparison also catches a NaN length, which would pass a plain test for small
  // values.
  const double length = sum.length();
  // a sum of unit vectors that cancels leaves only rounding noise
  if (!(length > 1e-12)) {
    return absl::nullopt;
  }
  return sum * (1. / length);
}

template <index_t dimension>
bool SurfaceMesh<dimension>::is_vertex_on_border(index_t vertex) const {
  const auto& fan = polygons_around_vertex_[vertex];
  // each side at the vertex is (vertex, neighbour); a side seen once is border
  absl::InlinedVector<index_t, 16> neighbours;
  for (const auto& corner : fan) {
    const auto& vertices = polygons_[corner.polygon_id];
    neighbours.push_back(vertices[(corner.vertex_id + 1) % 3]);
    neighbours.push_back(vertices[(corner.vertex_id + 2) % 3]);
  }
  // In a lone triangle (v, a, b) both a and b occur once, so v is on the border. In a closed fan
  // each neighbour occurs twice. An isolated vertex has no neighbours and answers false.
  for (const index_t candidate : neighbours) {
    index_t count = 0;
    for (const index_t other : neighbours) {
      count += other == candidate ? 1 : 0;
    }
    if (count == 1) {
      return true;
    }
  }
  return false;
}

template <index_t dimension>
void SurfaceMesh<dimension>::enable_edges() {
  if (edges_) {
    return;
  }
  auto edges = std::make_unique<SurfaceEdges<dimension>>(*this);
  edges->build();
  // Stored only after the build has succeeded, so an exception leaves the edges disabled instead
  // of half built.
  edges_ = std::move(edges);
}

template <index_t dimension>
void SurfaceMesh<dimension>::disable_edges() {
  edges_.reset();
}

template <index_t dimension>
void SurfaceMesh<dimension>::throw_edges_not_enabled() {
  throw TarnicException(
      "[SurfaceMesh::edges] Edges are not enabled on this surface");
}

template class SurfaceMesh<3>;

}  // namespace varnel
