#pragma once

#include "platform/mesh/surface/surface_mesh.h"

namespace varnel {

class JoinedPositions;
class TriangleIndex;

/// What a modifier keeps for the validity tests on its surface: where the
/// live triangles lie and which positions several vertices share. Found by
/// the surface's address: the validity test is a free function of the
/// surface alone.
struct SurfaceIndexes {
  TriangleIndex* triangles{nullptr};
  JoinedPositions* joined{nullptr};

  bool operator==(const SurfaceIndexes& other) const {
    return triangles == other.triangles && joined == other.joined;
  }
};

/// The registry of the surfaces that have a modifier, process-wide and
/// under a lock: the indexes a modifier keeps for the surface, or nulls. A
/// modifier attaches its indexes when made and detaches them when
/// destroyed.
SurfaceIndexes find_surface_indexes(const SurfaceMesh<3>& surface);
void attach_surface_indexes(const SurfaceMesh<3>& surface,
                            const SurfaceIndexes& indexes);
void detach_surface_indexes(const SurfaceMesh<3>& surface,
                            const SurfaceIndexes& indexes);

}  // namespace varnel
