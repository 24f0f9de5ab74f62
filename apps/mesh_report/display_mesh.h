#pragma once

#include <cstddef>
#include <vector>

#include "mesh_snapshot.h"

namespace varnel {
namespace report {

/// A mesh as the page draws it, with one value per vertex to colour by.
struct DisplayMesh {
  measure::MeshSnapshot mesh;
  std::vector<float> vertex_values;
  /// True when `mesh` is a reduced copy, for display only.
  bool reduced = false;
};

/// `mesh` itself when it has at most `max_triangles` triangles; otherwise a
/// copy reduced by clustering its vertices on a grid, fine enough to keep
/// the shape and coarse enough to stay under `max_triangles`. A cluster
/// keeps the largest value of its vertices, so peaks stay visible.
/// `vertex_values` may be empty (then so is the copy's).
DisplayMesh display_mesh(const measure::MeshSnapshot& mesh,
                         const std::vector<float>& vertex_values,
                         std::size_t max_triangles);

}  // namespace report
}  // namespace varnel
