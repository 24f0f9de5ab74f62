#pragma once

#include <memory>

#include "mesh_files.h"
#include "weld/raw_mesh.h"

namespace varnel {
namespace host {

/// Builds the surface of the mesh: polygons triangulated, corners made one
/// vertex when they have the same exact position (-0 and +0 are the same)
/// and, with AttributeMode::keep, the same values in every channel and the
/// same region; triangles with two corners on one position dropped,
/// vertices numbered in order of first use by a kept triangle. Normals that
/// are one per face are left out of the weld (`attributes->face_normals`).
/// Fills the report and, when given, the attributes of each vertex. Throws
/// FileProblem for a non-finite point or attribute value, a corner index out
/// of range, and when no triangle is left.
/// Throws FileProblem, naming the first, for a point with a coordinate that
/// is not finite.
void check_finite_points(const RawMesh& mesh);

std::unique_ptr<TriangulatedSurface<3>> weld_surface(
    const RawMesh& mesh, AttributeMode mode, LoadReport& report,
    VertexAttributes* attributes = nullptr);

}  // namespace host
}  // namespace varnel
