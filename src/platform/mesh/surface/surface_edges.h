#pragma once

#include <array>
#include <vector>

#include <absl/types/optional.h>

#include "platform/mesh/basic/common.h"
#include "platform/mesh/surface/polygon_vertex.h"
#include "platform/mesh/surface/surface_export.h"

namespace varnel {

template <index_t dimension>
class SurfaceMesh;
template <index_t dimension>
class TriangulatedSurfaceBuilder;

/// The edges of a surface: one per unordered pair of vertices that share a
/// polygon. Each edge stores its two ends in increasing index order, and each
/// polygon stores the edge of each of its sides. Indices are stable until the
/// builder's compaction; an edge left without polygons is flagged removed.
template <index_t dimension>
class TARNIC_MESH_API SurfaceEdges {
 public:
  explicit SurfaceEdges(const SurfaceMesh<dimension>& surface);

  SurfaceEdges(const SurfaceEdges&) = delete;
  SurfaceEdges& operator=(const SurfaceEdges&) = delete;

  /// Number of edge slots, removed ones included until compaction.
  index_t nb_edges() const { return static_cast<index_t>(vertices_.size()); }

  /// The two ends, smaller index first.
  const std::array<index_t, 2>& edge_vertices(index_t edge) const {
    return vertices_[edge];
  }

  bool is_edge_removed(index_t edge) const { return removed_[edge] != 0; }

  /// The edge on the side from corner `edge_id` to the next corner.
  index_t polygon_edge(const PolygonEdge& side) const {
    return polygon_edges_[side.polygon_id][side.edge_id];
  }

  /// The edge joining the two vertices, if any. Linear in the valence of the
  /// first vertex.
  absl::optional<index_t> edge_from_vertices(
      const std::array<index_t, 2>& vertices) const;

 private:
  friend class SurfaceMesh<dimension>;
  friend class TriangulatedSurfaceBuilder<dimension>;

  void build();

  const SurfaceMesh<dimension>& surface_;
  std::vector<std::array<index_t, 2>> vertices_;
  std::vector<std::uint8_t> removed_;
  std::vector<std::array<index_t, 3>> polygon_edges_;
};

}  // namespace varnel
