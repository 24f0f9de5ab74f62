#include "gltf/flattened_scene.h"

#include <utility>
#include <vector>

#include "files/file_problem.h"
#include "gltf/gltf_document.h"
#include "gltf/gltf_scene_instances.h"
#include "weld/surface_welding.h"

namespace varnel {
namespace host {

RawMesh flattened_scene(const RawMesh& mesh, const GltfDocument& document) {
  // named as read: a transform would spread a NaN over every coordinate
  check_finite_points(mesh);
  const std::vector<PrimitiveRegion>& regions = document.regions;
  // the reader adds each primitive's triangles after the last one's
  std::vector<std::pair<std::size_t, std::size_t>> polygons(regions.size());
  for (std::size_t p = 0; p < mesh.nb_polygons(); ++p) {
    auto& range = polygons[mesh.polygon_regions()[p]];
    if (range.second == 0) {
      range.first = p;
    }
    range.second = p + 1;
  }
  std::vector<std::vector<std::size_t>> mesh_regions(
      document.model.meshes.size());
  for (std::size_t r = 0; r < regions.size(); ++r) {
    mesh_regions[regions[r].mesh].push_back(r);
  }

  RawMesh flat;
  flat.warnings() = mesh.warnings();
  auto& points = flat.points();
  for (const GltfMeshInstance& instance : shown_instances(document)) {
    // a transform that flattens the mesh leaves its triangles in a plane:
    // welding drops those it takes to two corners at one position
    const double det = determinant(instance.transform);
    for (const std::size_t r : mesh_regions[instance.mesh]) {
      const PrimitiveRegion& region = regions[r];
      if (points.size() + region.nb_points >= NO_ID) {
        fail("too many vertices once the scene's meshes are placed");
      }
      const auto first = static_cast<index_t>(points.size());
      for (index_t v = 0; v < region.nb_points; ++v) {
        points.push_back(placed_point(instance.transform,
                                      mesh.points()[region.first_point + v]));
      }
      const auto placed = [&](index_t point) {
        return first + (point - region.first_point);
      };
      for (std::size_t p = polygons[r].first; p < polygons[r].second; ++p) {
        const auto corners = mesh.polygon(p);
        // a mirror turns the triangles round: turned back, they face out
        const std::size_t b = det < 0 ? 2 : 1;
        flat.add_triangle(placed(corners[0]), placed(corners[b]),
                          placed(corners[3 - b]));
      }
    }
  }
  if (flat.nb_polygons() == 0 && mesh.nb_polygons() != 0) {
    fail("the glTF scene places none of its meshes' triangles");
  }
  return flat;
}

}  // namespace host
}  // namespace varnel
