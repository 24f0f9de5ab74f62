/*
 * Refines a triangle mesh by repeated one-to-four splits, to reach a wanted size without altering
 * the shape. A split keeps the input points at their indices and appends the midpoints, found
 * through a map keyed by vertex pair so that neighbours share them. The refinement loop feeds each
 * result into the next split until another level would overshoot more than it gains.
 */
#include "midpoint_subdivision.h"

#include <algorithm>
#include <cstdint>

#include <absl/container/flat_hash_map.h>

namespace varnel {
namespace bench {

MeshArrays subdivide_at_midpoints(const MeshArrays& mesh) {
  MeshArrays result;
  result.points = mesh.points;
  result.triangles.reserve(4 * mesh.triangles.size());
  // one midpoint per unordered vertex pair
  absl::flat_hash_map<std::uint64_t, index_t> midpoints;
  // A closed mesh has 1.5 edges per triangle, so this leaves room to avoid rehashing.
  midpoints.reserve(2 * mesh.triangles.size());
  const auto midpoint = [&](index_t a, index_t b) {
    // Smaller index high, larger low: (5, 2) and (2, 5) both give 2 · 2³² + 5.
    const std::uint64_t key =
        (std::uint64_t(std::min(a, b)) << 32) | std::max(a, b);
    // The size before the push is the new point's index; for a known pair emplace changes nothing
    // and yields the stored index.
    const auto inserted =
        midpoints.emplace(key, static_cast<index_t>(result.points.size()));
    if (inserted.second) {
      const auto& pa = mesh.points[a];
      const auto& pb = mesh.points[b];
      result.points.push_back({{0.5 * (pa[0] + pb[0]), 0.5 * (pa[1] + pb[1]),
                                0.5 * (pa[2] + pb[2])}});
    }
    return inserted.first->second;
  };
  for (const auto& t : mesh.triangles) {
    const index_t ab = midpoint(t[0], t[1]);
    const index_t bc = midpoint(t[1], t[2]);
    const index_t ca = midpoint(t[2], t[0]);
    // Each child lists its corners in the parent's turning direction, which preserves orientation.
    result.triangles.push_back({{t[0], ab, ca}});
    result.triangles.push_back({{ab, t[1], bc}});
    result.triangles.push_back({{ca, bc, t[2]}});
    result.triangles.push_back({{ab, bc, ca}});
  }
  return result;
}

// From 1,000 triangles towards 20,000 it goes to 4,000, then 16,000, and stops: 16,000 is off by a
// factor of 1.25, 64,000 by 3.2.
std::size_t refine_to_about(MeshArrays& mesh, std::size_t nb_triangles) {
  std::size_t nb_levels = 0;
  // one more level is worth it while it gets closer by ratio: 4n/N < N/n
  while (!mesh.triangles.empty() &&
         4. * double(mesh.nb_triangles()) * double(mesh.nb_triangles()) <
             double(nb_triangles) * double(nb_triangles)) {
    mesh = subdivide_at_midpoints(mesh);
    ++nb_levels;
  }
  return nb_levels;
}

}  // namespace bench
}  // namespace varnel
