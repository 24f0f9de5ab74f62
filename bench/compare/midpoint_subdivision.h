#pragma once

#include <cstddef>

#include "indexed_mesh.h"

namespace varnel {
namespace compare {

/// Splits every triangle into four at its side midpoints. A side shared by
/// two triangles gets one midpoint, so a watertight mesh stays watertight
/// and keeps its orientation; the shape does not change.
IndexedMesh subdivide_at_midpoints(const IndexedMesh& mesh);

/// Subdivides as many times as brings the triangle count closest to
/// `nb_triangles` (by ratio); answers the number of times.
std::size_t refine_to_about(IndexedMesh& mesh, std::size_t nb_triangles);

}  // namespace compare
}  // namespace varnel
