#pragma once

#include <cstddef>
#include <vector>

#include "closest_triangles.h"
#include "mesh_snapshot.h"

namespace varnel {
namespace measure {

/// How densely and on how many threads to measure.
struct MeasureOptions {
  /// Points spread over each side's triangles by area, on top of every
  /// vertex (stratified, fixed seed: the same points on every run).
  index_t nb_area_samples = 100000;
  /// 0: one per core, at most 16. The figures do not depend on it.
  unsigned nb_threads = 0;
};

/// The area samples on each side for an input of `nb_input_triangles`: as
/// many as it has triangles, at least 10000 so that small inputs are well
/// covered and at most a million so that large ones stay fast.
index_t area_samples_for(std::size_t nb_input_triangles);

/// Distances, in the mesh's units, from the samples of one mesh to the
/// closest point of another.
struct OneSidedDistance {
  /// Infinite when the other mesh has no triangle but this one has samples.
  double max = 0;
  double mean = 0;
  std::size_t nb_samples = 0;
};

/// Distances from every vertex of `from` plus `options.nb_area_samples`
/// points on its triangles to `to`. With `vertex_distances`, it receives the
/// distance of each vertex of `from`, in order.
OneSidedDistance one_sided_distance(
    const MeshSnapshot& from, const ClosestTriangles& to,
    const MeasureOptions& options,
    std::vector<float>* vertex_distances = nullptr);

/// Triangles of `result` whose normal points against the normal of the
/// non-degenerate triangle of `reference` closest to their centroid
/// (negative dot product). Degenerate result triangles are not counted.
/// When the result knows its input vertices (`reference` being that input),
/// a triangle is compared only with the triangles of the reference's
/// connected component that its first vertex comes from, and is flipped
/// only when it also points against the triangles around its vertices'
/// sources, their normals weighted by area: parts that touch or cross, thin
/// walls and sheets lying on one another the other way round then count
/// no triangle as flipped that faces the way its own surface does. A
/// source vertex that is not known leaves the second test out.
std::size_t count_flipped_triangles(const MeshSnapshot& result,
                                    const ClosestTriangles& reference,
                                    unsigned nb_threads = 0);

/// How far a simplified surface is from its input, both ways.
struct SurfaceDeviation {
  /// Of the input's bounding box: the unit of the relative figures.
  double diagonal = 0;
  OneSidedDistance input_to_result;
  OneSidedDistance result_to_input;
  std::size_t nb_flipped = 0;
  /// Distance to the result of each input vertex, in the input's order.
  std::vector<float> input_vertex_distances;

  /// Symmetric Hausdorff distance: the larger of the two maxima.
  double hausdorff() const;
  /// Average of the two one-sided means.
  double mean() const;
  /// `distance` over the diagonal; 0 for an input without extent.
  double relative(double distance) const;
};

SurfaceDeviation measure_deviation(const MeshSnapshot& input,
                                   const MeshSnapshot& result,
                                   const MeasureOptions& options);

}  // namespace measure
}  // namespace varnel
