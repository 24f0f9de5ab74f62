#pragma once

#include <cstddef>
#include <memory>

#include "platform/mesh/surface/live_arrays.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace bench {

/// A surface made of the mesh's triangles and only the vertices they use.
/// Triangles that repeat a vertex cannot be built and are counted instead.
struct BuiltSurface {
  std::unique_ptr<TriangulatedSurface<3>> surface;
  std::size_t nb_collapsed_triangles = 0;
};
BuiltSurface to_surface(const MeshArrays& mesh);

}  // namespace bench
}  // namespace varnel
