/*
 * Counts what storing coordinates as 32-bit floats would do to a surface, without changing it: how
 * many live vertices would move, and how many triangles would newly become flat. The triangles are
 * examined only if some vertex moves.
 */
#include "float_rounding.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

namespace varnel {
namespace host {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// Widening back to double is exact, so comparing with the original shows any loss: 0.5 survives,
// 0.1 does not.
double rounded(double c) { return static_cast<float>(c); }

bool is_float(const Point<3>& p) {
  return rounded(p.value(0)) == p.value(0) &&
         rounded(p.value(1)) == p.value(1) && rounded(p.value(2)) == p.value(2);
}

Kernel::Point_3 exact(const Point<3>& p) {
  return {p.value(0), p.value(1), p.value(2)};
}

Kernel::Point_3 as_float(const Point<3>& p) {
  return {rounded(p.value(0)), rounded(p.value(1)), rounded(p.value(2))};
}

}  // namespace

FloatRounding float_rounding(const TriangulatedSurface<3>& surface) {
  FloatRounding rounding;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      ++rounding.nb_vertices;
      rounding.nb_moved_vertices += is_float(surface.point(v)) ? 0 : 1;
    }
  }
  if (rounding.nb_moved_vertices == 0) {
    return rounding;
  }
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& corners = surface.polygon_vertices(t);
    const Point<3>& a = surface.point(corners[0]);
    const Point<3>& b = surface.point(corners[1]);
    const Point<3>& c = surface.point(corners[2]);
    // The cheap test comes first. This kernel decides collinearity exactly, so no tolerance is
    // needed: (1,1,0), (2,1,0), (3,1+1e-12,0) counts, while a triangle already flat does not.
    if ((!is_float(a) || !is_float(b) || !is_float(c)) &&
        CGAL::collinear(as_float(a), as_float(b), as_float(c)) &&
        !CGAL::collinear(exact(a), exact(b), exact(c))) {
      ++rounding.nb_degenerate_triangles;
    }
  }
  return rounding;
}

}  // namespace host
}  // namespace varnel
