/*
 * Decimates the caller's surface with a simplifier local to the call; failures leave as
 * exceptions.
 */
#include "simplification/surface_simplifier.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {

bool simplify(TriangulatedSurface<3>& surface) {
  SurfaceSimplifier simplifier(surface);
  simplifier.decimate();
  return true;
}

}  // namespace varnel
