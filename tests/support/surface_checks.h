#pragma once

#include "closest_point_on_triangle.h"
#include "mesh_snapshot.h"
#include "platform/mesh/surface/triangulated_surface.h"
#include "surface_topology.h"

// Measures of a surface for tests and benchmarks: topology counts, geometric
// distances between two surfaces and orientation agreement, all from the
// host's measurement library (apps/mesh_measure) so that every figure comes
// from one place. Every function skips removed vertices and triangles and
// leaves the surface untouched (its edges are neither needed nor enabled).

namespace varnel {
namespace checks {

using measure::bounding_box_diagonal;
using measure::closest_point_on_triangle;
using measure::summarize_topology;
using measure::TopologySummary;

/// Live triangles without a normal (triangle(t).normal() empty).
index_t count_degenerate_triangles(const TriangulatedSurface<3>& surface);

/// Point-to-surface distances divided by a reference diagonal.
struct DistanceSummary {
  double max = 0;
  double mean = 0;
};

/// Distances from sample points on `from` to the closest point of the live
/// triangles of `to`, divided by the bounding-box diagonal of `reference`.
/// The samples are every live vertex of `from` plus `nb_area_samples` points
/// spread over its live triangles in proportion to area (stratified, fixed
/// seed, so the answer is the same on every run and machine). Both values
/// are infinite when `to` has no live triangle but `from` has samples, and
/// 0 when `from` has none. Throws TarnicException when the reference
/// diagonal is 0.
DistanceSummary one_sided_distance(const TriangulatedSurface<3>& from,
                                   const TriangulatedSurface<3>& to,
                                   const TriangulatedSurface<3>& reference,
                                   index_t nb_area_samples);

/// Both one-sided distances between `input` and `output`, relative to the
/// diagonal of `input`: the larger max and the average of the two means.
DistanceSummary symmetric_distance(const TriangulatedSurface<3>& input,
                                   const TriangulatedSurface<3>& output,
                                   index_t nb_area_samples);

/// Live triangles of `result` whose normal points against the normal of the
/// non-degenerate triangle of `reference` closest to the result triangle's
/// centroid (negative dot product). Degenerate result triangles are not
/// counted.
index_t count_flipped_triangles(const TriangulatedSurface<3>& result,
                                const TriangulatedSurface<3>& reference);

}  // namespace checks
}  // namespace varnel
