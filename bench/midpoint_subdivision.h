#pragma once

#include <cstddef>

#include "platform/mesh/surface/live_arrays.h"

namespace varnel {
namespace bench {

/// Splits every triangle into four at its side midpoints. A side shared by
/// two triangles gets one midpoint, so a watertight mesh stays watertight
/// and keeps its orientation; the shape does not change.
MeshArrays subdivide_at_midpoints(const MeshArrays& mesh);

/// Subdivides as many times as brings the triangle count closest to
/// `nb_triangles` (by ratio); answers the number of times.
std::size_t refine_to_about(MeshArrays& mesh, std::size_t nb_triangles);

}  // namespace bench
}  // namespace varnel
