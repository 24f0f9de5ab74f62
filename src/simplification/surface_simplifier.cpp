/*
 * Prepares a simplifier for its run by binding builder and modifier to the caller's surface before
 * the body readies the edges and the normals.
 */
#include "simplification/surface_simplifier.h"

namespace varnel {

SurfaceSimplifier::SurfaceSimplifier(TriangulatedSurface<3>& surface)
    : mesh_(surface),
      builder_(TriangulatedSurfaceBuilder<3>::create(surface)),
      modifier_(surface, *builder_) {
  mesh_.enable_edges();
  // Normals already stored are kept; a new attribute starts out empty.
  normals_ =
      mesh_.vertex_attribute_manager()
          .find_or_create_attribute<VariableAttribute,
                                    absl::optional<Vector<3>>>(
              "vertex normal", absl::nullopt, AttributeProperties{true, false});
}

}  // namespace varnel
