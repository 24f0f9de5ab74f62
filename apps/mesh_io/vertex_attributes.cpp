/*
 * Decides which attributes survive a conversion between mesh formats, and names them for messages.
 * The answers come from the format's table row: a format that keeps the scene is judged by the
 * presence of `gltf`, the others by a bit mask of what they carry.
 */
#include <absl/strings/str_cat.h>

#include "mesh_files.h"
#include "mesh_format.h"

namespace varnel {
namespace host {
namespace {

bool writes(const VertexAttributes& attributes, MeshFormat format,
            absl::string_view attribute) {
  const FileFormat& row = file_format(format);
  // For these formats the attribute name plays no part: either all are written or none.
  if (row.keeps_scene) {
    return attributes.gltf != nullptr;
  }
  return (row.carries & carried_attribute(attribute)) != 0;
}

std::string region_count(const VertexAttributes& attributes) {
  const std::size_t n = attributes.regions.size();
  return absl::StrCat(n, n == 1 ? " region" : " regions");
}

bool keeps_scene(absl::string_view path) {
  const auto format = format_from_path(path);
  return format && file_format(*format).keeps_scene;
}

}  // namespace

// Only a scene input with a named, non-scene output forces a drop. An empty output, or a path of
// unknown format as input, leaves the requested mode.
AttributeMode attribute_mode_for(absl::string_view input,
                                 absl::string_view output,
                                 AttributeMode requested) {
  return keeps_scene(input) && !output.empty() && !keeps_scene(output)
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
  // The lookup key is "regions", but the name reported is the count, such as "1 region".
  if (!attributes.regions.empty() && !writes(attributes, format, "regions")) {
    names.push_back(region_count(attributes));
  }
  return names;
}

}  // namespace host
}  // namespace varnel
