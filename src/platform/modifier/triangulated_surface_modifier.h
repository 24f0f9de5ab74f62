#pragma once

#include <memory>

#include <absl/container/inlined_vector.h>

#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "platform/modifier/modifier_export.h"

namespace varnel {

class JoinedPositions;
class TriangleIndex;

/// Edge collapses on a triangulated surface, through the surface's builder.
/// Made before the surface's edges are enabled; every edge operation needs
/// them enabled by the time it runs.
template <index_t dimension>
class BRASK_MODIFIER_API TriangulatedSurfaceModifier {
 public:
  /// An edge around the remaining vertex and the triangles on it.
  struct EdgePolygons {
    index_t edge{NO_ID};
    absl::InlinedVector<index_t, 2> polygons;
  };

  /// What one collapse did.
  struct CollapseEdgeInfo {
    /// The vertex left at the collapse point.
    index_t vertex{NO_ID};
    /// Triangles removed with the edge.
    absl::InlinedVector<index_t, 2> removed_polygons;
    /// Edges removed: the collapsed one and those merged into another.
    absl::InlinedVector<index_t, 4> removed_edges;
    /// Corners that belonged to the vanished end and now hold `vertex`.
    absl::InlinedVector<PolygonVertex, 8> moved_corners;
    /// Every active edge at `vertex`, in fan order: the edges whose shape or
    /// neighbourhood the collapse changed. Room for 16 inline: the valences
    /// of two ends less four often pass 8.
    absl::InlinedVector<EdgePolygons, 16> edges_around_vertex;
  };

  TriangulatedSurfaceModifier(SurfaceMesh<dimension>& surface,
                              TriangulatedSurfaceBuilder<dimension>& builder);
  ~TriangulatedSurfaceModifier();

  // its index is known by the surface's address
  TriangulatedSurfaceModifier(const TriangulatedSurfaceModifier&) = delete;
  TriangulatedSurfaceModifier& operator=(const TriangulatedSurfaceModifier&) =
      delete;

  /// True when the edge index is in range, the edges are enabled and the
  /// edge has not been removed.
  bool is_edge_active(index_t edge) const {
    if (!surface_.are_edges_enabled()) {
      return false;
    }
    const auto& edges = surface_.edges();
    return edge < edges.nb_edges() && !edges.is_edge_removed(edge);
  }

  /// Collapses the edge onto one vertex at `point`: removes the edge's
  /// triangles, merges the two ends (the end already at `point`, otherwise
  /// the first end, remains) and updates fans and edges, and the index of
  /// live triangles that is_collapse_edge_valid asks. Work proportional to
  /// the two ends' valences. Throws TarnicException for an inactive edge.
  /// Does not test validity: see is_collapse_edge_valid.
  CollapseEdgeInfo collapse_edge(index_t edge, const Point<dimension>& point);

  /// Compacts away the removed vertices, triangles and edges, renumbering
  /// the vertex attributes with them; answers the old-to-new index lists.
  /// Frees the indexes of live triangles and shared positions (made again
  /// when next asked).
  CompactionMapping clean();

 private:
  SurfaceMesh<dimension>& surface_;
  TriangulatedSurfaceBuilder<dimension>& builder_;
  // neighbour -> slot in edges_around_vertex, for the record; stamp and
  // slot side by side, so a mark costs one cache line
  struct Mark {
    index_t stamp{0};
    index_t slot{0};
  };
  std::vector<Mark> marks_;
  index_t stamp_{0};
  // where the live triangles lie, for the self-intersection test; made at
  // the first test, kept current by the collapses, made again after any
  // other edit of the surface
  std::unique_ptr<TriangleIndex> index_;
  // the positions several vertices share, made and kept alike
  std::unique_ptr<JoinedPositions> joined_;
};

}  // namespace varnel
