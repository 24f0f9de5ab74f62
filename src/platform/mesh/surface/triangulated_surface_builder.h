#pragma once

#include <array>
#include <memory>
#include <vector>

#include <absl/container/inlined_vector.h>

#include "platform/mesh/surface/surface_export.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

/// Old-to-new index lists of a compaction; NO_ID marks a removed element.
struct CompactionMapping {
  std::vector<index_t> vertices;
  std::vector<index_t> polygons;
  std::vector<index_t> edges;
};

/// Every edit of a TriangulatedSurface goes through a builder, which keeps
/// points, triangles, vertex fans, edges (when enabled) and vertex attribute
/// sizes consistent. Indices passed in are checked: a bad one throws
/// TarnicException and leaves the surface unchanged.
template <index_t dimension>
class TARNIC_MESH_API TriangulatedSurfaceBuilder {
 public:
  using EdgeList = absl::InlinedVector<index_t, 4>;

  static std::unique_ptr<TriangulatedSurfaceBuilder> create(
      TriangulatedSurface<dimension>& surface);
  virtual ~TriangulatedSurfaceBuilder();

  TriangulatedSurfaceBuilder(const TriangulatedSurfaceBuilder&) = delete;
  TriangulatedSurfaceBuilder& operator=(const TriangulatedSurfaceBuilder&) =
      delete;

  TriangulatedSurface<dimension>& surface() { return surface_; }

  /// Reserves storage ahead of a bulk load.
  void reserve(index_t nb_vertices, index_t nb_triangles);

  index_t create_vertex(const Point<dimension>& point);
  /// Creates `count` vertices at the origin; answers the first new index.
  index_t create_vertices(index_t count);
  void set_point(index_t vertex, const Point<dimension>& point);

  /// Creates a triangle on three distinct live vertices; answers its index.
  index_t create_triangle(const std::array<index_t, 3>& vertices);

  /// Removes a triangle from the fans of its corners and flags it removed.
  /// Answers the edges left without any triangle, which are flagged removed.
  EdgeList delete_triangle(index_t triangle);

  /// Moves every corner of `from` onto `to`. No triangle may hold both. An
  /// edge of `from` that duplicates an edge of `to` afterwards is flagged
  /// removed and its triangles use the edge of `to`; the others are renamed.
  /// Answers the edges removed as duplicates. `from` is left isolated.
  EdgeList replace_vertex(index_t from, index_t to);

  /// Flags a vertex without triangles as removed.
  void delete_isolated_vertex(index_t vertex);

  /// Drops every removed vertex, triangle and edge, renumbering the rest in
  /// their order, together with the fans and the vertex attributes.
  CompactionMapping compact();

 protected:
  explicit TriangulatedSurfaceBuilder(TriangulatedSurface<dimension>& surface);

 private:
  void check_vertex(index_t vertex, const char* operation) const;
  void check_triangle(index_t triangle, const char* operation) const;
  bool has_side(index_t from, index_t to, index_t skipped_triangle) const;
  absl::optional<index_t> find_edge(index_t from, index_t to) const;
  void remove_corner(index_t vertex, const PolygonVertex& corner);

  TriangulatedSurface<dimension>& surface_;
};

using TriangulatedSurfaceBuilder3D = TriangulatedSurfaceBuilder<3>;

}  // namespace varnel
