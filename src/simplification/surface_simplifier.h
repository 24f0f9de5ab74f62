#pragma once

#include <memory>

#include <absl/types/optional.h>

#include "platform/mesh/basic/variable_attribute.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "platform/modifier/triangulated_surface_modifier.h"

namespace varnel {

/// Everything one simplify call needs; lives for exactly that call.
class SurfaceSimplifier {
 public:
  using NormalAttribute = VariableAttribute<absl::optional<Vector<3>>>;

  /// Makes the builder and the modifier, enables the surface's edges and
  /// finds or creates the "vertex normal" attribute. Throws TarnicException
  /// when the surface holds a "vertex normal" of another type.
  explicit SurfaceSimplifier(TriangulatedSurface<3>& surface);

  SurfaceSimplifier(const SurfaceSimplifier&) = delete;
  SurfaceSimplifier& operator=(const SurfaceSimplifier&) = delete;

  /// The whole decimation run and its finishing steps.
  void decimate();

  const NormalAttribute& normals() const { return *normals_; }

 private:
  // declaration order is construction order; destruction runs backwards,
  // so the modifier goes before the builder it uses
  TriangulatedSurface<3>& mesh_;
  std::unique_ptr<TriangulatedSurfaceBuilder<3>> builder_;
  TriangulatedSurfaceModifier<3> modifier_;
  std::shared_ptr<NormalAttribute> normals_;
};

}  // namespace varnel
