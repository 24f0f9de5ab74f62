#include "platform/modifier/brask_modifier_surface_library.h"

namespace varnel {

void BraskModifierSurfaceLibrary::initialize() {
  Singleton::instance<BraskModifierSurfaceLibrary>().call_initialize(
      "BraskModifierSurface");
}

// the modifier's one process-wide state, the registry that finds the
// indexes a surface's modifier keeps (self_intersection/surface_registry.h),
// is made when first asked: there is nothing to set up
void BraskModifierSurfaceLibrary::do_initialize() {}

}  // namespace varnel
