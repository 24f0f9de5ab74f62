#include "display_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <absl/container/flat_hash_map.h>

namespace varnel {
namespace report {
namespace {

// one pass of clustering on a grid of `cells` per side of the bounding cube
DisplayMesh cluster(const measure::MeshSnapshot& mesh,
                    const std::vector<float>& values,
                    const measure::Coordinates& lo, double extent,
                    std::uint64_t cells) {
  DisplayMesh display;
  display.reduced = true;
  const double per_unit = double(cells) / extent;
  absl::flat_hash_map<std::uint64_t, index_t> cluster_of_cell;
  std::vector<index_t> cluster_of_vertex(mesh.points.size());
  for (std::size_t v = 0; v < mesh.points.size(); ++v) {
    std::uint64_t key = 0;
    for (int a = 0; a < 3; ++a) {
      const auto cell = std::uint64_t(
          std::min(double(cells - 1), (mesh.points[v][a] - lo[a]) * per_unit));
      key = key * cells + cell;
    }
    const auto found =
        cluster_of_cell.try_emplace(key, index_t(display.mesh.points.size()));
    if (found.second) {
      // the first vertex stands for its cluster: a point of the surface
      display.mesh.points.push_back(mesh.points[v]);
      if (!values.empty()) {
        display.vertex_values.push_back(values[v]);
      }
    } else if (!values.empty()) {
      float& kept = display.vertex_values[found.first->second];
      kept = std::max(kept, values[v]);
    }
    cluster_of_vertex[v] = found.first->second;
  }
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    std::array<index_t, 3> corners;
    for (int i = 0; i < 3; ++i) {
      corners[i] = cluster_of_vertex[mesh.triangles[t][i]];
    }
    if (corners[0] != corners[1] && corners[1] != corners[2] &&
        corners[2] != corners[0]) {
      display.mesh.triangles.push_back(corners);
      display.mesh.normals.push_back(mesh.normals[t]);
    }
  }
  return display;
}

}  // namespace

DisplayMesh display_mesh(const measure::MeshSnapshot& mesh,
                         const std::vector<float>& vertex_values,
                         std::size_t max_triangles) {
  if (mesh.triangles.size() <= max_triangles) {
    return {mesh, vertex_values, false};
  }
  const measure::BoundingBox box = measure::bounding_box(mesh);
  const measure::Coordinates& lo = box.lo;
  const double extent = std::max(box.extent(), 1e-300);
  // a closed surface keeps about two triangles per cluster, and clusters
  // grow as the square of the cells on a side; shrink until it fits
  double cells = std::sqrt(double(max_triangles) / 2.);
  for (;;) {
    DisplayMesh display = cluster(mesh, vertex_values, lo, extent,
                                  std::max<std::uint64_t>(2, cells));
    if (display.mesh.triangles.size() <= max_triangles || cells <= 2) {
      return display;
    }
    cells *= 0.9 * std::sqrt(double(max_triangles) /
                             double(display.mesh.triangles.size()));
  }
}

}  // namespace report
}  // namespace varnel
