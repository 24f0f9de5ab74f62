#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace compare {

/// Shared points and triangles: the plain form every tool is loaded from and
/// read back into, so that every output goes through the same checks.
struct IndexedMesh {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<index_t, 3>> triangles;

  std::size_t nb_triangles() const { return triangles.size(); }
};

/// The live vertices and triangles of the surface, renumbered in order.
IndexedMesh to_indexed_mesh(const TriangulatedSurface<3>& surface);

/// A surface made of the mesh's triangles and only the vertices they use.
/// Triangles that repeat a vertex cannot be built and are counted instead.
struct BuiltSurface {
  std::unique_ptr<TriangulatedSurface<3>> surface;
  std::size_t nb_collapsed_triangles = 0;
};
BuiltSurface to_surface(const IndexedMesh& mesh);

}  // namespace compare
}  // namespace varnel
