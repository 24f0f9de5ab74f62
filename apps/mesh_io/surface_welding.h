#pragma once

#include <memory>

#include "mesh_files.h"
#include "raw_mesh.h"

namespace varnel {
namespace host {

/// Builds the surface of the mesh: polygons triangulated, vertices at the
/// same exact position made one (-0 and +0 are the same), triangles with
/// two corners on one vertex dropped, vertices numbered in order of first
/// use by a kept triangle. Fills the report. Throws FileProblem for a
/// non-finite point, a corner index out of range, and when no triangle is
/// left.
std::unique_ptr<TriangulatedSurface<3>> weld_surface(const RawMesh& mesh,
                                                     LoadReport& report);

}  // namespace host
}  // namespace varnel
