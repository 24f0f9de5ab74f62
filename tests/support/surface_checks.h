#pragma once

#include <cstdint>

#include "platform/mesh/surface/triangulated_surface.h"

// Measures of a surface for tests and benchmarks: topology counts, geometric
// distances between two surfaces and orientation agreement. Every function
// skips removed vertices and triangles and leaves the surface untouched (its
// edges are neither needed nor enabled).

namespace varnel {
namespace checks {

/// Topological counts over the live vertices and triangles.
struct TopologySummary {
  /// Vertices used by a triangle plus isolated live ones.
  index_t nb_vertices = 0;
  /// Distinct unordered vertex pairs of the live triangles.
  index_t nb_edges = 0;
  index_t nb_triangles = 0;
  /// Live vertices used by no live triangle.
  index_t nb_isolated_vertices = 0;
  /// Connected components of triangles, joined through shared vertices.
  index_t nb_components = 0;
  /// V - E + F, with V counting only the vertices used by triangles.
  long euler_characteristic = 0;
  /// Chains of border edges (edges with one triangle), joined at a vertex
  /// only within one fan sector: the boundary loops of a manifold.
  index_t nb_boundary_loops = 0;
  /// Edges with three or more triangles.
  index_t nb_non_manifold_edges = 0;
  /// Used vertices whose triangle fan is not a single disc or half-disc
  /// (several sectors, or a non-manifold edge through the vertex).
  index_t nb_non_manifold_vertices = 0;
  /// Edges with two triangles that both run along the edge the same way.
  index_t nb_inconsistent_edges = 0;

  /// Genus of an orientable manifold:
  /// (2 * components - euler - boundary_loops) / 2.
  long genus() const;
  /// No non-manifold edge nor vertex.
  bool is_manifold() const;
};

/// Counts of the live part of the surface. Linear in the triangles (after a
/// bucket sort of the edges by their smaller end).
TopologySummary summarize_topology(const TriangulatedSurface<3>& surface);

/// Live triangles without a normal (triangle(t).normal() empty).
index_t count_degenerate_triangles(const TriangulatedSurface<3>& surface);

/// Diagonal length of the axis-aligned box of the live vertices; 0 when
/// there are none.
double bounding_box_diagonal(const TriangulatedSurface<3>& surface);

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
/// diagonal is 0. Closest points come from a bounding-volume hierarchy over
/// `to`, queried on up to 16 threads.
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

/// Which feature of a triangle holds the point closest to a query point.
enum class TriangleRegion : std::uint8_t {
  vertex0,
  vertex1,
  vertex2,
  edge01,
  edge12,
  edge20,
  face
};

struct ClosestPoint {
  Point<3> point;
  TriangleRegion region = TriangleRegion::face;
};

/// The point of triangle (a, b, c) closest to `query`, found by the Voronoi
/// region of the query (vertex, edge or face). Also safe on degenerate
/// triangles, which answer a point of one of their sides.
ClosestPoint closest_point_on_triangle(const Point<3>& query, const Point<3>& a,
                                       const Point<3>& b, const Point<3>& c);

}  // namespace checks
}  // namespace varnel
