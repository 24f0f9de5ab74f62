#pragma once

#include "platform/mesh/surface/triangulated_surface.h"
#include "platform/modifier/modifier_export.h"

namespace varnel {

/// Bounds of the geometric part of is_collapse_edge_valid.
struct CollapseValidityBounds {
  /// Largest angle, in degrees, by which the normal of a triangle that
  /// survives around the collapsed edge may turn. Each collapse is judged
  /// against the current surface, so turns add up over many collapses: the
  /// bound sets both the reduction and the drift (docs/edge-collapse.md).
  double max_normal_angle_degrees{10.};
  /// A surviving triangle may not end below this shape quality (see
  /// GenericTriangle::quality) unless it was already below it and does not
  /// get worse.
  double min_triangle_quality{0.2};
};

/// The bounds used by the three-argument is_collapse_edge_valid.
BRASK_MODIFIER_API const CollapseValidityBounds&
default_collapse_validity_bounds();

/// True when collapsing the edge to `point` keeps the surface sound:
/// - topology: the edge is active and has one or two triangles; both ends
///   are manifold vertices whose edges have at most two triangles; the ends
///   share exactly the vertices opposite the edge (link condition); an
///   interior edge does not join two border vertices; no closed component
///   drops below a tetrahedron and no open one loses its last triangle;
/// - border: an end on the border stays where it is (`point` is its
///   position), so the border is never moved;
/// - geometry: `point` is finite; every triangle that survives around the
///   ends has a normal before and after, turning by at most the bound, and
///   keeps its shape quality above the bound;
/// - no self-intersection: no triangle around the merged vertex, at
///   `point`, meets another triangle of the surface beyond the corners or
///   side they share, unless the two met already before (exact predicates).
/// The local tests take work proportional to the two ends' valences; the
/// last one asks an index of the live triangles that the surface's
/// TriangulatedSurfaceModifier keeps (made again after edits outside it),
/// and looks at every live triangle when the surface has no modifier. So,
/// like the modifier itself, not to be called from two threads at once on
/// a surface that has a modifier.
BRASK_MODIFIER_API bool is_collapse_edge_valid(
    const TriangulatedSurface<3>& surface, index_t edge, const Point<3>& point);
BRASK_MODIFIER_API bool is_collapse_edge_valid(
    const TriangulatedSurface<3>& surface, index_t edge, const Point<3>& point,
    const CollapseValidityBounds& bounds);

}  // namespace varnel
