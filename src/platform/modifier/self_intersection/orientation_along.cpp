/*
 * Settles exactly, zero included, the turns whose sign orientation_along cannot tell from rounded
 * arithmetic.
 */
#include "platform/modifier/self_intersection/orientation_along.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

namespace varnel {

int orientation_along_exactly(int axis, const Point<3>& p, const Point<3>& q,
                              const Point<3>& r) {
  using Point2 = CGAL::Exact_predicates_inexact_constructions_kernel::Point_2;
  // Cyclic order, as in orientation_along: axis 1 gives u = 2, w = 0; swapped, the sign would
  // flip.
  const int u = (axis + 1) % 3;
  const int w = (axis + 2) % 3;
  // CGAL's orientation values are -1, 0 and +1, so a cast suffices.
  return static_cast<int>(CGAL::orientation(Point2(p.value(u), p.value(w)),
                                            Point2(q.value(u), q.value(w)),
                                            Point2(r.value(u), r.value(w))));
}

}  // namespace varnel
