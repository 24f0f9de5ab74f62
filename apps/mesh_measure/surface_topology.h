#pragma once

#include <vector>

#include "mesh_snapshot.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace measure {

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
/// The same over a snapshot's triangles (a scene as placed, say).
TopologySummary summarize_topology(const MeshSnapshot& mesh);

/// The connected component of each vertex (triangles joined through shared
/// vertices), numbered from 0 in the order of their first vertex; NO_ID for
/// a vertex that no triangle uses.
std::vector<index_t> vertex_components(const MeshSnapshot& mesh);

}  // namespace measure
}  // namespace varnel
