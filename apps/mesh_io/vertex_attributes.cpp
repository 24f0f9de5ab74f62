#include <absl/strings/str_cat.h>

#include "mesh_files.h"

namespace varnel {
namespace host {
namespace {

bool writes(const VertexAttributes& attributes, MeshFormat format,
            absl::string_view attribute) {
  switch (format) {
    case MeshFormat::gltf:
    case MeshFormat::glb:
      return attributes.gltf != nullptr;
    case MeshFormat::obj:
      return attribute == "texcoord" || attribute == "normal" ||
             attribute == "face normals" || attribute == "regions";
    case MeshFormat::ply:
      return attribute == "texcoord" || attribute == "normal" ||
             attribute == "face normals" || attribute == "color";
    default:
      return false;
  }
}

std::string region_count(const VertexAttributes& attributes) {
  const std::size_t n = attributes.regions.size();
  return absl::StrCat(n, n == 1 ? " region" : " regions");
}

bool is_gltf(absl::string_view path) {
  const auto format = format_from_path(path);
  return format == MeshFormat::gltf || format == MeshFormat::glb;
}

}  // namespace

AttributeMode attribute_mode_for(absl::string_view input,
                                 absl::string_view output,
                                 AttributeMode requested) {
  return is_gltf(input) && !output.empty() && !is_gltf(output)
             ? AttributeMode::drop
             : requested;
}

std::vector<std::string> attribute_names(const VertexAttributes& attributes) {
  std::vector<std::string> names;
  for (const auto& channel : attributes.channels) {
    names.push_back(channel.name);
  }
  if (attributes.face_normals) {
    names.push_back("face normals");
  }
  if (!attributes.regions.empty()) {
    names.push_back(region_count(attributes));
  }
  return names;
}

std::vector<std::string> attributes_not_written(
    const VertexAttributes& attributes, MeshFormat format) {
  std::vector<std::string> names;
  for (const auto& channel : attributes.channels) {
    if (!writes(attributes, format, channel.name)) {
      names.push_back(channel.name);
    }
  }
  if (attributes.face_normals && !writes(attributes, format, "face normals")) {
    names.push_back("face normals");
  }
  if (!attributes.regions.empty() && !writes(attributes, format, "regions")) {
    names.push_back(region_count(attributes));
  }
  return names;
}

}  // namespace host
}  // namespace varnel
