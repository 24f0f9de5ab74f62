#include "varnel/plenth_qem_proxy.h"

#include "platform/modifier/brask_modifier_surface_library.h"

namespace varnel {

PlenthQEMProxyLibrary::PlenthQEMProxyLibrary() = default;

PlenthQEMProxyLibrary::~PlenthQEMProxyLibrary() = default;

void PlenthQEMProxyLibrary::initialize() {
  // get-or-create under the registry lock; the lock is released before the
  // library initialization runs
  PlenthQEMProxyLibrary& library = Singleton::instance<PlenthQEMProxyLibrary>();
  library.call_initialize("PlenthQEMProxy");
}

void PlenthQEMProxyLibrary::do_initialize() {
  BraskModifierSurfaceLibrary::initialize();
}

}  // namespace varnel
