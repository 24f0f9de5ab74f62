/*
 * Works out what a mesh file format keeps of a surface's attributes and puts it into words for
 * reports and warnings. The answers rest on one test: whether the format's table row carries an
 * attribute, or can store the whole glTF scene that came with it. A single walk over channels,
 * face normals, regions and materials pairs each label with that answer, and the public list
 * functions filter it, so they share order and wording. Separately, the attribute mode of a load
 * is chosen from its input and output paths.
 */
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <algorithm>
#include <set>

#include "gltf/gltf_document.h"
#include "gltf/gltf_scene_instances.h"
#include "mesh_files.h"
#include "mesh_format.h"

namespace varnel {
namespace host {
namespace {

// A format that keeps scenes writes everything when the attributes hold a glTF document, whatever
// its `carries` bits say; otherwise the attribute's own bit decides.
bool writes(const VertexAttributes& attributes, MeshFormat format,
            absl::string_view attribute) {
  const FileFormat& row = file_format(format);
  if (row.keeps_scene && attributes.gltf) {
    return true;
  }
  return (row.carries & carried_attribute(attribute)) != 0;
}

std::string counted(std::size_t n, absl::string_view what) {
  return absl::StrCat(n, " ", what, n == 1 ? "" : "s");
}

// A held glTF document counts its whole material list, used or not; without one, the surface's own
// list is counted.
std::size_t nb_materials(const VertexAttributes& attributes) {
  if (attributes.regions.empty()) {
    return 0;  // nothing names them
  }
  return attributes.gltf ? attributes.gltf->model.materials.size()
                         : attributes.materials.size();
}

// The set counts a shared material once: regions with red, red, blue and no material give 2.
std::size_t nb_used_materials(const VertexAttributes& attributes) {
  std::set<std::string> names;
  for (const MeshRegion& region : attributes.regions) {
    if (!region.material.empty()) {
      names.insert(region.material);
    }
  }
  return names.size();
}

// a colour's alpha that is not opaque somewhere
bool has_translucent_color(const VertexAttributes& attributes) {
  const AttributeChannel* color = attributes.channel("color");
  if (color == nullptr || color->width != 4) {
    return false;
  }
  // Byte colours are compared on a scale where opaque is 255, others on one where it is 1.
  const double opaque = color->bytes ? 255. : 1.;
  const std::size_t stride = attributes.stride();
  // Alpha is the fourth component, and the values are interleaved: with a stride of 6 and the
  // colour at offset 2, the loop reads entries 5, 11, 17.
  const std::size_t alpha = attributes.offset_of("color") + 3;
  for (std::size_t at = alpha; at < attributes.values.size(); at += stride) {
    if (attributes.values[at] != opaque) {
      return true;
    }
  }
  return false;
}

bool keeps_scene(absl::string_view path) {
  const auto format = format_from_path(path);
  return format && file_format(*format).keeps_scene;
}

// the regions of a scene read whole as another format gets them: one per
// node and primitive
std::size_t placed_regions(const VertexAttributes& attributes,
                           MeshFormat format) {
  if (!attributes.gltf || file_format(format).keeps_scene) {
    return attributes.regions.size();
  }
  const GltfScenePlacement scene = gltf_scene_placement(*attributes.gltf);
  if (!scene.has_scene) {
    return attributes.regions.size();
  }
  std::size_t count = 0;
  for (const GltfMeshInstance& instance : scene.instances) {
    // A mesh placed by several nodes counts its regions each time: region meshes 0, 0, 1 with
    // instances of meshes 0, 0, 1 give 2 + 2 + 1 = 5.
    count += static_cast<std::size_t>(std::count(
        scene.region_meshes.begin(), scene.region_meshes.end(), instance.mesh));
  }
  return count;
}

// every word of attribute_names, with whether the format writes it
template <typename Visit>
void for_each_attribute(const VertexAttributes& attributes, MeshFormat format,
                        const Visit& visit) {
  for (const auto& channel : attributes.channels) {
    visit(channel.name, writes(attributes, format, channel.name));
  }
  if (attributes.face_normals) {
    visit("face normals", writes(attributes, format, "face normals"));
  }
  if (!attributes.regions.empty()) {
    // The placed count is shown only when the regions are written; a dropped entry shows the
    // surface's own count.
    const bool written = writes(attributes, format, "regions");
    visit(counted(written ? placed_regions(attributes, format)
                          : attributes.regions.size(),
                  "region"),
          written);
  }
  if (const std::size_t n = nb_materials(attributes)) {
    const bool written = writes(attributes, format, "materials");
    // a new glTF document holds the materials the regions use
    const bool used_only =
        written && file_format(format).keeps_scene && !attributes.gltf;
    visit(counted(used_only ? nb_used_materials(attributes) : n, "material"),
          written);
  }
}

}  // namespace

AttributeMode attribute_mode_for(absl::string_view input,
                                 absl::string_view output,
                                 AttributeMode requested) {
  const auto format = format_from_path(output);
  // An output path of no known format counts as holding nothing; an empty path is excluded below
  // and leaves the request unchanged.
  const bool holds_none = !format || file_format(*format).carries == 0;
  return keeps_scene(input) && !output.empty() && holds_none
             ? AttributeMode::drop
             : requested;
}

std::string dropped_attributes_warning(
    const std::vector<std::string>& dropped) {
  return absl::StrCat("the output format does not keep ",
                      absl::StrJoin(dropped, ", "), ": dropped");
}

std::string flattened_scene_warning() {
  return "the output format holds no attributes: the glTF scene is welded by "
         "position, node transforms applied";
}

std::vector<std::string> attribute_names(const VertexAttributes& attributes) {
  std::vector<std::string> names;
  // The flag is ignored, but the format still affects the region and material counts in the
  // labels.
  for_each_attribute(
      attributes, MeshFormat::native,
      [&](const std::string& name, bool) { names.push_back(name); });
  return names;
}

std::vector<std::string> attributes_not_written(
    const VertexAttributes& attributes, MeshFormat format) {
  std::vector<std::string> names;
  for_each_attribute(attributes, format,
                     [&](const std::string& name, bool written) {
                       if (!written) {
                         names.push_back(name);
                       }
                     });
  // Alpha is listed on its own only when the colour is written; otherwise the whole colour channel
  // is already in the list.
  if (!writes(attributes, format, "color alpha") &&
      writes(attributes, format, "color") &&
      has_translucent_color(attributes)) {
    names.push_back("color alpha");
  }
  if (attributes.gltf && !file_format(format).keeps_scene) {
    names.push_back("glTF scene (its meshes placed by their nodes)");
  }
  return names;
}

std::vector<std::string> attributes_written(const VertexAttributes& attributes,
                                            MeshFormat format) {
  std::vector<std::string> names;
  for_each_attribute(attributes, format,
                     [&](const std::string& name, bool written) {
                       if (written) {
                         names.push_back(name);
                       }
                     });
  return names;
}

}  // namespace host
}  // namespace varnel
