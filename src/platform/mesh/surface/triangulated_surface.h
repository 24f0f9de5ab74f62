#pragma once

#include "platform/mesh/geometry/triangle.h"
#include "platform/mesh/surface/surface_export.h"
#include "platform/mesh/surface/surface_mesh.h"

namespace varnel {

/// A surface made of triangles. Build and edit it through
/// TriangulatedSurfaceBuilder.
template <index_t dimension>
class TARNIC_MESH_API TriangulatedSurface : public SurfaceMesh<dimension> {
 public:
  TriangulatedSurface() = default;

  /// The triangle, referring to the surface's own corner points in corner
  /// order; valid until the surface next changes.
  Triangle<dimension> triangle(index_t polygon) const {
    const auto& corners = this->polygons_[polygon];
    return Triangle<dimension>(this->points_[corners[0]],
                               this->points_[corners[1]],
                               this->points_[corners[2]]);
  }
};

using TriangulatedSurface3D = TriangulatedSurface<3>;

}  // namespace varnel
