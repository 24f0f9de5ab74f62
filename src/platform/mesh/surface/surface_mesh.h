#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <absl/types/optional.h>

#include "platform/mesh/basic/attribute_manager.h"
#include "platform/mesh/basic/common.h"
#include "platform/mesh/geometry/vector.h"
#include "platform/mesh/surface/polygon_vertex.h"
#include "platform/mesh/surface/polygons_around_vertex.h"
#include "platform/mesh/surface/surface_export.h"

namespace varnel {

template <index_t dimension>
class SurfaceEdges;
template <index_t dimension>
class TriangulatedSurfaceBuilder;

/// A polygonal surface: points, polygons (all triangles in this library),
/// the fan of polygon corners around each vertex, optional edges, and named
/// vertex attributes.
///
/// Element indices are stable until the builder's compaction: a removed
/// vertex or polygon keeps its slot, flagged as removed, and counts stay the
/// number of slots. Every query that answers a reference answers one into
/// the surface's own storage, valid until the surface next changes.
///
/// Not copyable or movable: the edges and attributes refer back to it.
template <index_t dimension>
class TARNIC_MESH_API SurfaceMesh {
 public:
  SurfaceMesh();
  virtual ~SurfaceMesh();

  SurfaceMesh(const SurfaceMesh&) = delete;
  SurfaceMesh& operator=(const SurfaceMesh&) = delete;

  /// Number of vertex slots (removed ones included until compaction).
  index_t nb_vertices() const { return static_cast<index_t>(points_.size()); }
  /// Number of polygon slots (removed ones included until compaction).
  index_t nb_polygons() const { return static_cast<index_t>(polygons_.size()); }
  /// Vertices and polygons not removed.
  index_t nb_active_vertices() const {
    return nb_vertices() - nb_removed_vertices_;
  }
  index_t nb_active_polygons() const {
    return nb_polygons() - nb_removed_polygons_;
  }

  bool is_vertex_removed(index_t vertex) const {
    return vertex_removed_[vertex] != 0;
  }
  bool is_polygon_removed(index_t polygon) const {
    return polygon_removed_[polygon] != 0;
  }

  const Point<dimension>& point(index_t vertex) const {
    return points_[vertex];
  }

  index_t nb_polygon_vertices(index_t /*polygon*/) const { return 3; }
  const std::array<index_t, 3>& polygon_vertices(index_t polygon) const {
    return polygons_[polygon];
  }
  index_t polygon_vertex(const PolygonVertex& corner) const {
    return polygons_[corner.polygon_id][corner.vertex_id];
  }

  /// Every polygon corner at the vertex, also at a non-manifold vertex whose
  /// fan is not connected. Empty for an isolated or removed vertex.
  const PolygonsAroundVertex& polygons_around_vertex(index_t vertex) const {
    return polygons_around_vertex_[vertex];
  }

  /// Euclidean distance between the two vertices.
  double edge_length(const std::array<index_t, 2>& vertices) const {
    return Vector<dimension>(points_[vertices[0]], points_[vertices[1]])
        .length();
  }

  /// Unit normal of a polygon; empty when it is degenerate.
  absl::optional<Vector<3>> polygon_normal(index_t polygon) const;

  /// Normalised sum of the unit normals of the polygons around the vertex;
  /// empty when there are none or the sum nearly cancels.
  absl::optional<Vector<3>> polygon_vertex_normal(index_t vertex) const;

  /// True when an edge at the vertex has exactly one polygon.
  bool is_vertex_on_border(index_t vertex) const;

  /// Builds the edge set: one edge per unordered vertex pair of a polygon,
  /// numbered by their smaller end, then in fan order. Linear in the number
  /// of polygons. No effect when the edges are already enabled.
  void enable_edges();
  void disable_edges();
  bool are_edges_enabled() const { return edges_ != nullptr; }
  /// Throws TarnicException when the edges are not enabled.
  const SurfaceEdges<dimension>& edges() const {
    // inline: the edge-collapse loops ask for it on every step
    if (edges_ == nullptr) {
      throw_edges_not_enabled();
    }
    return *edges_;
  }

  AttributeManager& vertex_attribute_manager() const {
    return vertex_attribute_manager_;
  }

  /// Changes with every builder edit of points, vertices or polygons, so
  /// that data derived from the geometry can tell whether it is still
  /// current.
  std::uint64_t revision() const { return revision_; }

 protected:
  friend class SurfaceEdges<dimension>;
  friend class TriangulatedSurfaceBuilder<dimension>;

  [[noreturn]] static void throw_edges_not_enabled();

  std::vector<Point<dimension>> points_;
  std::vector<std::array<index_t, 3>> polygons_;
  std::vector<PolygonsAroundVertex> polygons_around_vertex_;
  std::vector<std::uint8_t> vertex_removed_;
  std::vector<std::uint8_t> polygon_removed_;
  index_t nb_removed_vertices_{0};
  index_t nb_removed_polygons_{0};
  std::unique_ptr<SurfaceEdges<dimension>> edges_;
  mutable AttributeManager vertex_attribute_manager_;
  std::uint64_t revision_{0};
};

}  // namespace varnel
