#include "platform/modifier/brask_modifier_surface_library.h"

namespace varnel {

void BraskModifierSurfaceLibrary::initialize() {
  Singleton::instance<BraskModifierSurfaceLibrary>().call_initialize(
      "BraskModifierSurface");
}

// the modifier keeps no process-wide state, so there is nothing to set up
void BraskModifierSurfaceLibrary::do_initialize() {}

}  // namespace varnel
