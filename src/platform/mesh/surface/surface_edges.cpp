#include "platform/mesh/surface/surface_edges.h"

#include <utility>

#include "platform/mesh/surface/surface_mesh.h"

namespace varnel {

template <index_t dimension>
SurfaceEdges<dimension>::SurfaceEdges(const SurfaceMesh<dimension>& surface)
    : surface_(surface) {}

template <index_t dimension>
void SurfaceEdges<dimension>::build() {
  const index_t nb_vertices = surface_.nb_vertices();
  const auto& polygons = surface_.polygons_;
  polygon_edges_.assign(polygons.size(), {{NO_ID, NO_ID, NO_ID}});
  vertices_.clear();
  vertices_.reserve(polygons.size() * 3 / 2 + 16);

  // each edge is numbered from its smaller end: walking that end's fan meets
  // every side it has, and last_seen tells which neighbours already have one.
  // linear in the number of corners, with no hashing.
  std::vector<index_t> last_seen(nb_vertices, NO_ID);
  std::vector<index_t> edge_to(nb_vertices, NO_ID);
  for (index_t v = 0; v < nb_vertices; ++v) {
    for (const auto& corner : surface_.polygons_around_vertex_[v]) {
      const auto& corners = polygons[corner.polygon_id];
      const local_index_t next = (corner.vertex_id + 1) % 3;
      const local_index_t prev = (corner.vertex_id + 2) % 3;
      // side vertex_id runs from v to next; side prev runs from prev to v
      const std::array<std::pair<local_index_t, index_t>, 2> sides{
          {{corner.vertex_id, corners[next]}, {prev, corners[prev]}}};
      for (const auto& side : sides) {
        const index_t other = side.second;
        if (other < v) {
          continue;
        }
        if (last_seen[other] != v) {
          last_seen[other] = v;
          edge_to[other] = static_cast<index_t>(vertices_.size());
          vertices_.push_back({{v, other}});
        }
        polygon_edges_[corner.polygon_id][side.first] = edge_to[other];
      }
    }
  }
  removed_.assign(vertices_.size(), 0);
}

template <index_t dimension>
absl::optional<index_t> SurfaceEdges<dimension>::edge_from_vertices(
    const std::array<index_t, 2>& vertices) const {
  if (vertices[0] >= surface_.nb_vertices() ||
      vertices[1] >= surface_.nb_vertices()) {
    return absl::nullopt;
  }
  const auto& polygons = surface_.polygons_;
  for (const auto& corner : surface_.polygons_around_vertex_[vertices[0]]) {
    const auto& corners = polygons[corner.polygon_id];
    const local_index_t next = (corner.vertex_id + 1) % 3;
    const local_index_t prev = (corner.vertex_id + 2) % 3;
    if (corners[next] == vertices[1]) {
      return polygon_edges_[corner.polygon_id][corner.vertex_id];
    }
    if (corners[prev] == vertices[1]) {
      return polygon_edges_[corner.polygon_id][prev];
    }
  }
  return absl::nullopt;
}

template class SurfaceEdges<3>;

}  // namespace varnel
