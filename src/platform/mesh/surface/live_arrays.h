#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/mesh/surface/surface_export.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

/// Points and triangles in flat arrays: the plain form that files are
/// written from and that other mesh libraries are fed with.
struct MeshArrays {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<index_t, 3>> triangles;

  std::size_t nb_triangles() const { return triangles.size(); }
};

/// The live vertices and triangles of the surface, each in the surface's
/// order, the vertices renumbered from 0. A corner on a removed vertex (only
/// a damaged surface has one) reads NO_ID.
TARNIC_MESH_API MeshArrays live_arrays(const TriangulatedSurface<3>& surface);

}  // namespace varnel
