#include "simplification/surface_simplifier.h"

namespace varnel {

SurfaceSimplifier::SurfaceSimplifier(TriangulatedSurface<3>& surface)
    : mesh_(surface),
      builder_(TriangulatedSurfaceBuilder<3>::create(surface)),
      modifier_(surface, *builder_) {
  mesh_.enable_edges();
  normals_ =
      mesh_.vertex_attribute_manager()
          .find_or_create_attribute<VariableAttribute,
                                    absl::optional<Vector<3>>>(
              "vertex normal", absl::nullopt, AttributeProperties{true, false});
  // every target is where some vertex stands now: collapses only move a
  // vertex onto a target
  const index_t nb_vertices = mesh_.nb_vertices();
  queue_.reserve_positions(nb_vertices);
  stands_at_.resize(nb_vertices);
  for (index_t v = 0; v < nb_vertices; ++v) {
    stands_at_[v] = queue_.add_position(mesh_.point(v));
  }
}

}  // namespace varnel
