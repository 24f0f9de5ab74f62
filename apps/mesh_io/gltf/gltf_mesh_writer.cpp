/*
 * Builds a glTF or GLB file from surface arrays. When the attributes carry a source glTF document,
 * the work goes to encode_gltf_document; otherwise a new document is made here, with a mesh and
 * node per region group and a primitive per region that has triangles. MaterialTable collects
 * materials and images while primitives are written, and write_primitive collects accessors under
 * provisional numbers. Only after the last primitive are those numbers made final and the
 * accessors and images put in the buffer.
 */
#include <algorithm>
#include <map>

#include <absl/strings/str_cat.h>

#include "content/text_scanner.h"
#include "files/file_problem.h"
#include "files/input_file.h"
#include "gltf/gltf_document.h"
#include "gltf/gltf_writing.h"
#include "mesh_writers.h"
#include "obj/material_library.h"

namespace varnel {
namespace host {
namespace {

using Json = GltfJson;

// the glTF attribute of each channel a new document holds
struct GltfChannel {
  const char* channel;
  const char* attribute;
};
constexpr GltfChannel kGltfChannels[] = {
    {"normal", "NORMAL"}, {"texcoord", "TEXCOORD_0"}, {"color", "COLOR_0"}};

// Lists what write_primitive should output besides positions, in table order. Null attributes give
// an empty list, so only positions and indices are written.
std::vector<PrimitiveAttribute> primitive_attributes(
    const VertexAttributes* attributes) {
  std::vector<PrimitiveAttribute> written;
  if (attributes == nullptr) {
    return written;
  }
  for (const auto& known : kGltfChannels) {
    const AttributeChannel* channel = attributes->channel(known.channel);
    // Face normals are computed from the triangles, so NORMAL is wanted even if no normal channel
    // is stored; its width is then taken as 3.
    const bool face_normals =
        attributes->face_normals && known.channel == std::string("normal");
    if (channel == nullptr && !face_normals) {
      continue;
    }
    const int width = channel != nullptr ? channel->width : 3;
    written.push_back({known.attribute, known.channel,
                       width == 2   ? TINYGLTF_TYPE_VEC2
                       : width == 3 ? TINYGLTF_TYPE_VEC3
                                    : TINYGLTF_TYPE_VEC4,
                       TINYGLTF_COMPONENT_TYPE_FLOAT});
  }
  return written;
}

// Clamps to 0..1. The argument order matters for NaN: std::max(0., NaN) returns its first
// argument, so the result is 0.
double unit_interval(double value) { return std::min(1., std::max(0., value)); }

bool is_utf8(absl::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the top bits of the lead byte. A continuation byte in lead
    // position, such as 0x80, matches no pattern and gives 0, which ends the check.
    const std::size_t length = byte < 0x80           ? 1
                               : (byte >> 5) == 0x6  ? 2
                               : (byte >> 4) == 0xE  ? 3
                               : (byte >> 3) == 0x1E ? 4
                                                     : 0;
    // Tested before the inner loop so that it does not read past the end: a Latin-1 name ending in
    // 0xE9 announces 3 bytes but has only 1 left.
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// glTF's JSON is UTF-8; an OBJ's names are bytes, most often Latin-1 when
// they are not UTF-8 (old exporters)
std::string utf8_name(absl::string_view name) {
  if (is_utf8(name)) {
    return std::string(name);
  }
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // Latin-1 codes equal Unicode code points, so two bytes are enough. For 0xE9, 0xC0 | 3 gives
      // 0xC3 and 0x80 | 0x29 gives 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// the materials, textures and images of a new document, each made once
class MaterialTable {
 public:
  MaterialTable(const VertexAttributes* attributes, EncodedOutput& output)
      : attributes_(attributes), output_(output) {}

  // the index of the material of that name; -1 for none
  int index(const std::string& name) {
    if (name.empty()) {
      return -1;
    }
    const auto found = materials_.find(name);
    if (found != materials_.end()) {
      return found->second;
    }
    // The position the material will have once it is pushed at the end of this method; nothing in
    // between adds another.
    const int index = static_cast<int>(json_materials_.size());
    materials_.emplace(name, index);
    Json material = {{"name", utf8_name(name)}};
    // A name the attributes do not know still gets an entry, with its name and the default white,
    // so that the primitives stay told apart.
    const MeshMaterial* known =
        attributes_ != nullptr ? attributes_->material(name) : nullptr;
    std::array<double, 4> color{{1., 1., 1., 1.}};
    if (known != nullptr && known->color) {
      color = *known->color;
    }
    // OBJ's materials are not metallic; the texture replaces the colour
    Json pbr = {{"metallicFactor", 0}};
    const int texture =
        known != nullptr && known->texture ? texture_of(*known) : -1;
    if (texture >= 0) {
      pbr["baseColorTexture"] = {{"index", texture}};
      // glTF multiplies the texture by baseColorFactor, so the colour must be white to leave the
      // image unchanged. Only the opacity is kept: (0.5, 0.2, 0.2, 0.4) becomes (1, 1, 1, 0.4).
      color = {{1., 1., 1., color[3]}};
    }
    for (double& c : color) {
      c = unit_interval(c);
    }
    // Opaque white is glTF's default factor and need not be written.
    if (color != std::array<double, 4>{{1., 1., 1., 1.}}) {
      pbr["baseColorFactor"] = color;
    }
    material["pbrMetallicRoughness"] = pbr;
    // glTF's default mode, OPAQUE, ignores alpha, so a translucent material has to ask for
    // blending.
    if (color[3] < 1.) {
      material["alphaMode"] = "BLEND";
    }
    json_materials_.push_back(std::move(material));
    return index;
  }

  // into the document, the images into its buffer
  void write(Json& json, GltfBuffer& buffer) {
    if (json_materials_.empty()) {
      return;
    }
    json["materials"] = json_materials_;
    if (images_.empty()) {
      return;
    }
    json["textures"] = Json::array();
    json["images"] = Json::array();
    for (std::size_t i = 0; i < images_.size(); ++i) {
      // Textures and images are made in pairs, so texture i shows image i and the index from
      // texture_of serves for both.
      json["textures"].push_back({{"source", i}});
      json["images"].push_back(Json::object());
      buffer.embed_image(json["images"][i], *images_[i].first,
                         images_[i].second);
    }
  }

 private:
  // the texture of the material's image, made once per image; -1 when it
  // cannot be read or is not an image glTF holds
  int texture_of(const MeshMaterial& material) {
    const MaterialTexture& texture = *material.texture;
    // An image with no file is known by its number, so image 3 gets the key "image 3"; otherwise
    // the path is the key.
    const std::string key = texture.file.empty()
                                ? absl::StrCat("image ", texture.image)
                                : texture.file;
    const auto found = textures_.find(key);
    if (found != textures_.end()) {
      return found->second;
    }
    std::shared_ptr<const std::string> bytes = texture.bytes;
    const std::string what = texture.file.empty()
                                 ? absl::StrCat("image ", texture.image)
                                 : absl::StrCat("\"", texture.file, "\"");
    // Failure is remembered as -1 under the same key, so a second material with this image neither
    // tries again nor repeats the warning. The material itself is still written, with its plain
    // colour.
    const auto leave_out = [&](const std::string& why) {
      output_.warnings.push_back(
          absl::StrCat("material ", host::quoted(material.name),
                       ": its texture ", what, " ", why, ": left out"));
      textures_.emplace(key, -1);
      return -1;
    };
    // Bytes already in memory are shared and not read again; the file is opened only when there
    // are none.
    if (!bytes) {
      try {
        bytes =
            std::make_shared<const std::string>(read_input_file(texture.file));
      } catch (const FileProblem& problem) {
        return leave_out(absl::StrCat("cannot be read (", problem.what(), ")"));
      }
    }
    // The type is judged from the content alone, so a PNG with a wrong file extension is still
    // accepted.
    const std::string type = image_type_of(*bytes);
    if (type != "image/png" && type != "image/jpeg") {
      return leave_out("is not a PNG or JPEG image, which glTF holds");
    }
    const int index = static_cast<int>(images_.size());
    images_.emplace_back(std::move(bytes), type);
    textures_.emplace(key, index);
    return index;
  }

  const VertexAttributes* attributes_;
  EncodedOutput& output_;
  std::map<std::string, int> materials_;
  Json json_materials_ = Json::array();
  std::map<std::string, int> textures_;
  std::vector<std::pair<std::shared_ptr<const std::string>, std::string>>
      images_;
};

// the accessor indices of the new document, which has no others
void number_accessors(Json& json) {
  for (auto& mesh : json["meshes"]) {
    for (auto& primitive : mesh["primitives"]) {
      // write_primitive hands out kNewAccessor plus the position in the added list. Here that list
      // is the whole accessor array, so kNewAccessor + 4 becomes 4. Run this once only: a second
      // pass would subtract again.
      primitive["indices"] =
          primitive["indices"].get<std::int64_t>() - kNewAccessor;
      for (auto& attribute : primitive["attributes"]) {
        attribute = attribute.get<std::int64_t>() - kNewAccessor;
      }
    }
  }
}

}  // namespace

std::string encode_gltf_mesh(const SurfaceArrays& arrays, bool binary,
                             EncodedOutput& output) {
  const VertexAttributes* attributes = arrays.attributes;
  // Regions count only if there is one region number per triangle; otherwise the whole surface is
  // treated as a single region.
  const bool regions =
      attributes != nullptr && !attributes->regions.empty() &&
      arrays.triangle_regions.size() == arrays.triangles.size();
  const std::size_t nb_regions = regions ? attributes->regions.size() : 1;
  std::vector<std::vector<index_t>> triangles(nb_regions);
  for (std::size_t t = 0; t < arrays.triangles.size(); ++t) {
    triangles[regions ? arrays.triangle_regions[t] : 0].push_back(
        static_cast<index_t>(t));
  }
  const std::vector<PrimitiveAttribute> written =
      primitive_attributes(attributes);

  Json json = {
      {"asset", {{"version", "2.0"}, {"generator", "plenth-simplify"}}}};
  json["meshes"] = Json::array();
  // a mesh, and a node showing it, per group of regions
  std::map<std::string, int> meshes;
  MaterialTable materials(attributes, output);
  std::vector<NewAccessor> added;
  for (std::size_t r = 0; r < nb_regions; ++r) {
    // Skipped before the mesh and material lookups, so a region left without triangles creates
    // neither.
    if (triangles[r].empty()) {
      continue;
    }
    const MeshRegion region =
        regions ? attributes->regions[r] : MeshRegion{"", ""};
    // Regions of one group become primitives of one mesh. Regions (A, red), (A, blue), (B, red)
    // give mesh 0 with materials 0 and 1, and mesh 1 with material 0.
    auto mesh = meshes.find(region.group);
    if (mesh == meshes.end()) {
      mesh =
          meshes.emplace(region.group, static_cast<int>(json["meshes"].size()))
              .first;
      Json added_mesh = {{"primitives", Json::array()}};
      if (!region.group.empty()) {
        added_mesh["name"] = utf8_name(region.group);
      }
      json["meshes"].push_back(std::move(added_mesh));
    }
    Json primitive = Json::object();
    const int material = materials.index(region.material);
    if (material >= 0) {
      primitive["material"] = material;
    }
    // This reference is taken after the push into the meshes array, which may move its elements.
    auto& primitives = json["meshes"][mesh->second]["primitives"];
    write_primitive(
        {mesh->second, static_cast<int>(primitives.size()), written},
        triangles[r], arrays, primitive, added);
    primitives.push_back(std::move(primitive));
  }
  number_accessors(json);
  json["nodes"] = Json::array();
  json["scenes"] = {{{"nodes", Json::array()}}};
  // Nodes are made in mesh order, so node m shows mesh m and the scene can list the same number.
  for (std::size_t m = 0; m < json["meshes"].size(); ++m) {
    Json node = {{"mesh", m}};
    if (json["meshes"][m].contains("name")) {
      node["name"] = json["meshes"][m]["name"];
    }
    json["nodes"].push_back(std::move(node));
    json["scenes"][0]["nodes"].push_back(m);
  }
  json["scene"] = 0;
  GltfBuffer buffer;
  Json accessors = Json::array();
  buffer.place(added, accessors);
  json["accessors"] = std::move(accessors);
  // Comes after the primitive loop, when the table holds the materials and images in use.
  materials.write(json, buffer);
  return buffer.file(std::move(json), binary);
}

// Differs from encode_glb only in the binary flag. With a kept glTF document, output is not passed
// on, so this path adds no warnings to it.
std::string encode_gltf(const SurfaceArrays& arrays, EncodedOutput& output) {
  if (arrays.attributes != nullptr && arrays.attributes->gltf) {
    return encode_gltf_document(*arrays.attributes->gltf, arrays, false);
  }
  return encode_gltf_mesh(arrays, false, output);
}

std::string encode_glb(const SurfaceArrays& arrays, EncodedOutput& output) {
  if (arrays.attributes != nullptr && arrays.attributes->gltf) {
    return encode_gltf_document(*arrays.attributes->gltf, arrays, true);
  }
  return encode_gltf_mesh(arrays, true, output);
}

}  // namespace host
}  // namespace varnel
