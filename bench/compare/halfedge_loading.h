#pragma once

#include <stdexcept>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>

#include "platform/mesh/surface/live_arrays.h"

namespace varnel {
namespace compare {

/// Fills an empty halfedge mesh (OpenMesh's or CGAL's, which share these
/// calls) with the input's points and triangles. `is_face` tells a created
/// face from the library's answer to a refused one; a refused triangle
/// throws std::runtime_error naming `library`.
template <typename Point, typename Mesh, typename IsFace>
void load_halfedge_mesh(const MeshArrays& input, Mesh& mesh,
                        const IsFace& is_face, absl::string_view library) {
  mesh.reserve(input.points.size(), 3 * input.triangles.size() / 2,
               input.triangles.size());
  std::vector<decltype(mesh.add_vertex(Point()))> vertices;
  vertices.reserve(input.points.size());
  for (const auto& p : input.points) {
    vertices.push_back(mesh.add_vertex(Point(p[0], p[1], p[2])));
  }
  for (const auto& t : input.triangles) {
    if (!is_face(
            mesh.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]))) {
      throw std::runtime_error(
          absl::StrCat(library, " refused a triangle of the input"));
    }
  }
}

}  // namespace compare
}  // namespace varnel
