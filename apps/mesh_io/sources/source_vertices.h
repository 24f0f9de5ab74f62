#pragma once

#include <array>
#include <vector>

#include "platform/mesh/surface/triangulated_surface.h"

// Which input vertex each vertex of a simplified surface comes from, so that
// it can take that vertex's texture coordinate, normal, colour or material.

namespace varnel {
namespace host {

/// The vertex attribute that names, for each vertex, the input vertex it
/// was built from.
constexpr const char* kSourceVertexAttribute = "source vertex";

/// Attaches "source vertex" to the surface, vertex v naming v (any earlier
/// values are overwritten). simplify keeps it: its cleaning renumbers every
/// vertex attribute and it removes only its own.
void attach_source_vertices(TriangulatedSurface<3>& surface);

/// The "source vertex" value of each live vertex, in order (the order the
/// writers number vertices in). Throws FileProblem when the surface has no
/// such attribute.
std::vector<index_t> source_vertices(const TriangulatedSurface<3>& surface);

/// Where each vertex of a simplified surface takes its attributes from. A
/// vertex still at its source vertex's position takes that vertex's; one
/// that moved sits at the position of another input vertex (simplify only
/// ever moves a vertex onto an input vertex's position, and never a border
/// vertex, so the position names an interior vertex) and takes that one's.
class AttributeSources {
 public:
  /// Remembers the input's positions and attaches "source vertex" to it.
  explicit AttributeSources(TriangulatedSurface<3>& input);

  /// For each live vertex of `result` (the input after simplify), in order,
  /// the input vertex whose attributes it takes. Throws FileProblem when
  /// "source vertex" is missing or names no input vertex.
  std::vector<index_t> resolve(const TriangulatedSurface<3>& result) const;

  /// How many vertices the last resolve found away from their source.
  index_t nb_moved() const { return nb_moved_; }

 private:
  std::vector<std::array<double, 3>> positions_;
  mutable index_t nb_moved_ = 0;
};

}  // namespace host
}  // namespace varnel
