#include "gltf/placed_scene.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include "content/text_scanner.h"
#include "files/file_problem.h"
#include "gltf/gltf_document.h"
#include "gltf/gltf_scene_instances.h"
#include "obj/material_library.h"

namespace varnel {
namespace host {
namespace {

// the image a material's base colour texture shows, as a file beside the
// glTF file when it is one, else its bytes
absl::optional<MaterialTexture> base_color_texture(
    const GltfDocument& document, const tinygltf::Material& material,
    const std::string& name, std::vector<std::string>& warnings) {
  const tinygltf::Model& model = document.model;
  const auto& info = material.pbrMetallicRoughness.baseColorTexture;
  if (info.index < 0 ||
      static_cast<std::size_t>(info.index) >= model.textures.size()) {
    return absl::nullopt;
  }
  const int source = model.textures[info.index].source;
  if (source < 0 || static_cast<std::size_t>(source) >= model.images.size()) {
    return absl::nullopt;
  }
  if (info.texCoord != 0) {
    warnings.push_back(
        absl::StrCat("material ", host::quoted(name),
                     ": its texture maps texture coordinates ", info.texCoord,
                     ", which the format does not hold: left out"));
    return absl::nullopt;
  }
  const tinygltf::Image& image = model.images[source];
  MaterialTexture texture;
  texture.image = source;
  texture.mime_type = image.mimeType;
  if (!image.uri.empty() && !absl::StartsWith(image.uri, "data:")) {
    const std::filesystem::path file =
        std::filesystem::path(document.folder) / uri_decoded(image.uri);
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) {
      texture.file = file.lexically_normal().string();
      return texture;
    }
  }
  if (image.image.empty()) {
    return absl::nullopt;
  }
  texture.bytes = std::make_shared<const std::string>(image.image.begin(),
                                                      image.image.end());
  return texture;
}

}  // namespace

std::vector<MeshMaterial> gltf_materials(const GltfDocument& document,
                                         std::vector<std::string>& warnings) {
  std::vector<MeshMaterial> materials;
  absl::flat_hash_set<std::string> names;
  const auto& all = document.model.materials;
  for (std::size_t m = 0; m < all.size(); ++m) {
    MeshMaterial material;
    material.name =
        all[m].name.empty() ? absl::StrCat("material ", m) : all[m].name;
    if (!names.insert(material.name).second) {
      material.name = absl::StrCat(material.name, " ", m);
      names.insert(material.name);
    }
    const auto& factor = all[m].pbrMetallicRoughness.baseColorFactor;
    if (factor.size() == 4) {
      material.color =
          std::array<double, 4>{{factor[0], factor[1], factor[2], factor[3]}};
    }
    material.texture =
        base_color_texture(document, all[m], material.name, warnings);
    materials.push_back(std::move(material));
  }
  return materials;
}

namespace {

// the normal turned by the inverse transpose (the cofactors over the
// determinant), unit long again
void turn_normal(const GltfTransform& m, double sign, double* n) {
  const double c[9] = {m[5] * m[10] - m[6] * m[9], m[6] * m[8] - m[4] * m[10],
                       m[4] * m[9] - m[5] * m[8],  m[2] * m[9] - m[1] * m[10],
                       m[0] * m[10] - m[2] * m[8], m[1] * m[8] - m[0] * m[9],
                       m[1] * m[6] - m[2] * m[5],  m[2] * m[4] - m[0] * m[6],
                       m[0] * m[5] - m[1] * m[4]};
  double t[3];
  for (int r = 0; r < 3; ++r) {
    t[r] = sign * (c[3 * r] * n[0] + c[3 * r + 1] * n[1] + c[3 * r + 2] * n[2]);
  }
  const double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  for (int r = 0; r < 3; ++r) {
    n[r] = length > 0 ? t[r] / length : 0.;
  }
}

// a transform that flattens a mesh leaves its triangles in a plane (a flat
// mesh in its own plane shows whole); one it takes to two corners at one
// position shows nothing, as welding says of a file's triangles
bool shows_nothing(const GltfTransform& m, const SurfaceArrays& arrays,
                   index_t triangle) {
  std::array<std::array<double, 3>, 3> corners;
  for (int c = 0; c < 3; ++c) {
    corners[c] = placed_point(m, arrays.points[arrays.triangles[triangle][c]]);
  }
  return corners[0] == corners[1] || corners[1] == corners[2] ||
         corners[2] == corners[0];
}

// the group an instance's regions are named after: its node, else its
// mesh, by name or by number
std::string group_name(const tinygltf::Model& model,
                       const GltfMeshInstance& instance) {
  const tinygltf::Mesh& mesh = model.meshes[instance.mesh];
  return instance.node >= 0 && !model.nodes[instance.node].name.empty()
             ? model.nodes[instance.node].name
         : !mesh.name.empty() ? mesh.name
         : instance.node >= 0 ? absl::StrCat("node ", instance.node)
                              : absl::StrCat("mesh ", instance.mesh);
}

// places one mesh instance after another into the placed scene: each its
// own copies of the points its triangles use, and a region per primitive
class ScenePlacer {
 public:
  ScenePlacer(const SurfaceArrays& arrays, const GltfDocument& document,
              PlacedScene& placed)
      : arrays_(arrays),
        document_(document),
        attributes_(placed.attributes),
        out_(placed.arrays),
        stride_(arrays.attributes->stride()),
        normal_(arrays.attributes->offset_of("normal")),
        mesh_triangles_(document.model.meshes.size()),
        placed_at_(arrays.points.size(), NO_ID) {
    for (std::size_t t = 0; t < arrays.triangles.size(); ++t) {
      const index_t region = arrays.triangle_regions[t];
      mesh_triangles_[document.regions[region].mesh].push_back(
          static_cast<index_t>(t));
    }
  }

  // the instance numbered i: its triangles, a mirror's turned round so that
  // they face out
  void place(std::size_t i, const GltfMeshInstance& instance) {
    const double det = determinant(instance.transform);
    const std::string group = group_name(document_.model, instance);
    for (const index_t t : mesh_triangles_[instance.mesh]) {
      if (det == 0. && shows_nothing(instance.transform, arrays_, t)) {
        continue;
      }
      std::array<index_t, 3> triangle;
      for (int c = 0; c < 3; ++c) {
        triangle[c] = placed_vertex(arrays_.triangles[t][c], instance, det);
      }
      if (det < 0) {
        std::swap(triangle[1], triangle[2]);
      }
      out_.triangles.push_back(triangle);
      out_.triangle_regions.push_back(
          placed_region(i, arrays_.triangle_regions[t], group));
    }
    // the next instance places its own copies
    for (const index_t t : mesh_triangles_[instance.mesh]) {
      for (const index_t v : arrays_.triangles[t]) {
        placed_at_[v] = NO_ID;
      }
    }
  }

 private:
  // the instance's copy of point v, made on first use: transformed, its
  // normal turned with it
  index_t placed_vertex(index_t v, const GltfMeshInstance& instance,
                        double det) {
    if (placed_at_[v] != NO_ID) {
      return placed_at_[v];
    }
    if (out_.points.size() >= NO_ID - 1) {
      fail("too many vertices once the scene's meshes are placed");
    }
    placed_at_[v] = static_cast<index_t>(out_.points.size());
    out_.points.push_back(placed_point(instance.transform, arrays_.points[v]));
    const double* record = arrays_.values.data() + v * stride_;
    out_.values.insert(out_.values.end(), record, record + stride_);
    if (normal_ != stride_) {
      turn_normal(instance.transform, det < 0 ? -1. : 1.,
                  out_.values.data() + out_.values.size() - stride_ + normal_);
    }
    return placed_at_[v];
  }

  // the region of instance i's primitive r, made on first use: named after
  // the group and the primitive's material
  index_t placed_region(std::size_t i, index_t r, const std::string& group) {
    const auto key = std::make_pair(i, r);
    auto found = region_ids_.find(key);
    if (found != region_ids_.end()) {
      return found->second;
    }
    const PrimitiveRegion& region = document_.regions[r];
    const int material = document_.model.meshes[region.mesh]
                             .primitives[region.primitive]
                             .material;
    const auto id = static_cast<index_t>(attributes_.regions.size());
    region_ids_.emplace(key, id);
    attributes_.regions.push_back(
        {group, material >= 0 && static_cast<std::size_t>(material) <
                                     attributes_.materials.size()
                    ? attributes_.materials[material].name
                    : std::string()});
    return id;
  }

  const SurfaceArrays& arrays_;
  const GltfDocument& document_;
  VertexAttributes& attributes_;
  SurfaceArrays& out_;
  const std::size_t stride_;
  const std::size_t normal_;
  // each mesh's triangles
  std::vector<std::vector<index_t>> mesh_triangles_;
  // the current instance's copy of each point
  std::vector<index_t> placed_at_;
  std::map<std::pair<std::size_t, index_t>, index_t> region_ids_;
};

}  // namespace

std::unique_ptr<PlacedScene> place_scene(const SurfaceArrays& arrays,
                                         const GltfDocument& document) {
  auto placed = std::make_unique<PlacedScene>();
  const VertexAttributes& from = *arrays.attributes;
  VertexAttributes& attributes = placed->attributes;
  attributes.channels = from.channels;
  attributes.face_normals = from.face_normals;
  attributes.input_files = from.input_files;
  attributes.materials = gltf_materials(document, placed->warnings);

  const std::vector<GltfMeshInstance> instances = shown_instances(document);
  ScenePlacer placer(arrays, document, *placed);
  for (std::size_t i = 0; i < instances.size(); ++i) {
    placer.place(i, instances[i]);
  }
  if (placed->arrays.triangles.empty()) {
    fail("the glTF scene places none of its meshes' triangles");
  }
  placed->arrays.attributes = &attributes;
  return placed;
}

}  // namespace host
}  // namespace varnel
