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
  const tinygltf::Model& model = document.model;
  // each mesh's triangles and the points they use
  std::vector<std::vector<index_t>> mesh_triangles(model.meshes.size());
  for (std::size_t t = 0; t < arrays.triangles.size(); ++t) {
    const index_t region = arrays.triangle_regions[t];
    mesh_triangles[document.regions[region].mesh].push_back(
        static_cast<index_t>(t));
  }

  const std::size_t stride = from.stride();
  const std::size_t normal = from.offset_of("normal");
  std::vector<index_t> placed_at(arrays.points.size(), NO_ID);
  std::map<std::pair<std::size_t, index_t>, index_t> region_ids;
  SurfaceArrays& out = placed->arrays;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const GltfMeshInstance& instance = instances[i];
    const double det = determinant(instance.transform);
    const tinygltf::Mesh& mesh = model.meshes[instance.mesh];
    const std::string group =
        instance.node >= 0 && !model.nodes[instance.node].name.empty()
            ? model.nodes[instance.node].name
        : !mesh.name.empty() ? mesh.name
        : instance.node >= 0 ? absl::StrCat("node ", instance.node)
                             : absl::StrCat("mesh ", instance.mesh);
    for (const index_t t : mesh_triangles[instance.mesh]) {
      if (det == 0. && shows_nothing(instance.transform, arrays, t)) {
        continue;
      }
      std::array<index_t, 3> triangle;
      for (int c = 0; c < 3; ++c) {
        const index_t v = arrays.triangles[t][c];
        if (placed_at[v] == NO_ID) {
          if (out.points.size() >= NO_ID - 1) {
            fail("too many vertices once the scene's meshes are placed");
          }
          placed_at[v] = static_cast<index_t>(out.points.size());
          out.points.push_back(
              placed_point(instance.transform, arrays.points[v]));
          const double* record = arrays.values.data() + v * stride;
          out.values.insert(out.values.end(), record, record + stride);
          if (normal != stride) {
            turn_normal(
                instance.transform, det < 0 ? -1. : 1.,
                out.values.data() + out.values.size() - stride + normal);
          }
        }
        triangle[c] = placed_at[v];
      }
      // a mirror turns the triangles round: turned back, they face out
      if (det < 0) {
        std::swap(triangle[1], triangle[2]);
      }
      out.triangles.push_back(triangle);
      const index_t r = arrays.triangle_regions[t];
      const auto key = std::make_pair(i, r);
      auto found = region_ids.find(key);
      if (found == region_ids.end()) {
        const int material = model.meshes[document.regions[r].mesh]
                                 .primitives[document.regions[r].primitive]
                                 .material;
        found =
            region_ids
                .emplace(key, static_cast<index_t>(attributes.regions.size()))
                .first;
        attributes.regions.push_back(
            {group, material >= 0 && static_cast<std::size_t>(material) <
                                         attributes.materials.size()
                        ? attributes.materials[material].name
                        : std::string()});
      }
      out.triangle_regions.push_back(found->second);
    }
    // the next instance places its own copies
    for (const index_t t : mesh_triangles[instance.mesh]) {
      for (const index_t v : arrays.triangles[t]) {
        placed_at[v] = NO_ID;
      }
    }
  }
  if (out.triangles.empty()) {
    fail("the glTF scene places none of its meshes' triangles");
  }
  out.attributes = &attributes;
  return placed;
}

}  // namespace host
}  // namespace varnel
