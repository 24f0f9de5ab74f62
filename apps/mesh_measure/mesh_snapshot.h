#pragma once

#include <array>
#include <vector>

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace measure {

using Coordinates = std::array<double, 3>;

/// The live vertices and triangles of a surface, renumbered in order, as
/// flat arrays: what the measures read, and what a host keeps of an input
/// that is simplified in place.
struct MeshSnapshot {
  std::vector<Coordinates> points;
  std::vector<std::array<index_t, 3>> triangles;
  /// Per triangle, the mesh library's unit normal; NaN in x for a
  /// degenerate triangle, which has none.
  std::vector<Coordinates> normals;
  /// Of a result: per vertex, the vertex of the input's snapshot it was
  /// built from (NO_ID: not known). Empty when not known at all. It names
  /// the input's part a result triangle belongs to.
  std::vector<index_t> input_vertices;

  bool has_normal(index_t triangle) const {
    return normals[triangle][0] == normals[triangle][0];
  }
};

MeshSnapshot take_snapshot(const TriangulatedSurface<3>& surface);

/// Axis-aligned box of a mesh's points.
struct BoundingBox {
  /// Inverted (lo above hi) when there are no points.
  Coordinates lo;
  Coordinates hi;

  bool empty() const { return lo[0] > hi[0]; }
  Coordinates center() const;
  /// Longest side.
  double extent() const;
  /// 0 when empty.
  double diagonal() const;
};

BoundingBox bounding_box(const MeshSnapshot& mesh);

/// Diagonal length of the axis-aligned box of the points; 0 when there are
/// none.
double bounding_box_diagonal(const MeshSnapshot& mesh);
/// The same over the live vertices of a surface.
double bounding_box_diagonal(const TriangulatedSurface<3>& surface);

}  // namespace measure
}  // namespace varnel
