#pragma once

#include "platform/mesh/basic/library.h"
#include "platform/modifier/modifier_export.h"

namespace varnel {

/// Library object of the surface-modifier library.
class BRASK_MODIFIER_API BraskModifierSurfaceLibrary : public Library {
 public:
  BraskModifierSurfaceLibrary() = default;
  ~BraskModifierSurfaceLibrary() override = default;

  /// Registers the library object (once) and initializes it.
  static void initialize();

 private:
  void do_initialize() override;
};

}  // namespace varnel
