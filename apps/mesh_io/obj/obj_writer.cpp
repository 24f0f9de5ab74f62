#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>

#include <absl/strings/str_cat.h>

#include "content/number_text.h"
#include "mesh_writers.h"
#include "obj/material_library.h"

namespace varnel {
namespace host {
namespace {

char* append_index(char* out, char* end, std::uint64_t one_based) {
  return std::to_chars(out, end, one_based).ptr;
}

// where the channel lives in a record, or -1
int offset_of(const VertexAttributes& attributes, const char* name) {
  const std::size_t offset = attributes.offset_of(name);
  return offset == attributes.stride() ? -1 : static_cast<int>(offset);
}

}  // namespace

std::string encode_obj(const SurfaceArrays& arrays, EncodedOutput& output) {
  std::string text = absl::StrCat("# ", arrays.points.size(), " vertices, ",
                                  arrays.triangles.size(), " triangles\n");
  const VertexAttributes* attributes = arrays.attributes;
  const int texcoord = attributes ? offset_of(*attributes, "texcoord") : -1;
  const int normal = attributes ? offset_of(*attributes, "normal") : -1;
  const int color = attributes ? offset_of(*attributes, "color") : -1;
  const AttributeChannel* color_channel =
      color >= 0 ? attributes->channel("color") : nullptr;
  // OBJ's v runs up from the image's bottom
  const bool turn_v =
      texcoord >= 0 && attributes->channel("texcoord")->v_from_top;
  const bool face_normals = attributes && attributes->face_normals;
  const std::size_t stride = attributes ? attributes->stride() : 0;
  // indices at most 10 digits
  text.reserve(text.size() + arrays.points.size() * (3 * 25 + 3) +
               arrays.triangles.size() * (3 * 11 + 3) +
               (texcoord >= 0 ? arrays.points.size() * (2 * 25 + 4) : 0) +
               (color >= 0 ? arrays.points.size() * 3 * 25 : 0) +
               (normal >= 0 ? arrays.points.size() * (3 * 25 + 4) : 0) +
               (texcoord >= 0 || normal >= 0 || face_normals
                    ? arrays.triangles.size() * 3 * 22
                    : 0));
  if (attributes && !attributes->materials.empty() &&
      !arrays.triangle_regions.empty()) {
    MaterialLibraryFiles library =
        material_library_files(attributes->materials, output.path);
    absl::StrAppend(&text, "mtllib ",
                    std::filesystem::path(library.path).filename().string(),
                    "\n");
    output.beside.emplace_back(
        library.path, std::make_shared<const std::string>(library.text));
    output.beside.insert(output.beside.end(), library.images.begin(),
                         library.images.end());
  }
  for (std::size_t v = 0; v < arrays.points.size(); ++v) {
    const auto& p = arrays.points[v];
    if (color < 0) {
      append_numbers(text, "v", p.data(), 3);
      continue;
    }
    // "v x y z r g b", colours from 0 to 1
    double values[6] = {p[0], p[1], p[2]};
    const double* rgb = arrays.values.data() + v * stride + color;
    for (int c = 0; c < 3; ++c) {
      values[3 + c] = color_channel->bytes ? rgb[c] / 255. : rgb[c];
    }
    append_numbers(text, "v", values, 6);
  }
  for (std::size_t v = 0; v < arrays.points.size() && texcoord >= 0; ++v) {
    const double* uv = arrays.values.data() + v * stride + texcoord;
    const double values[2] = {uv[0], turn_v ? 1. - uv[1] : uv[1]};
    append_numbers(text, "vt", values, 2);
  }
  for (std::size_t v = 0; v < arrays.points.size() && normal >= 0; ++v) {
    append_numbers(text, "vn", arrays.values.data() + v * stride + normal, 3);
  }
  for (std::size_t t = 0; t < arrays.triangles.size() && face_normals; ++t) {
    append_numbers(text, "vn", triangle_normal(arrays, t).data(), 3);
  }

  // the triangles of a region together, regions in the order of the file
  std::vector<index_t> order(arrays.triangles.size());
  std::iota(order.begin(), order.end(), 0);
  const auto& regions = arrays.triangle_regions;
  if (!regions.empty()) {
    std::stable_sort(order.begin(), order.end(), [&](index_t a, index_t b) {
      return regions[a] < regions[b];
    });
  }
  const MeshRegion* current = nullptr;
  for (const index_t t : order) {
    if (!regions.empty()) {
      const MeshRegion& region = attributes->regions[regions[t]];
      if (current != nullptr ? current->group != region.group
                             : !region.group.empty()) {
        absl::StrAppend(&text, "g ", region.group, "\n");
      }
      if (current == nullptr || current->material != region.material) {
        if (!region.material.empty()) {
          absl::StrAppend(&text, "usemtl ", region.material, "\n");
        }
      }
      current = &region;
    }
    text += 'f';
    for (const index_t v : arrays.triangles[t]) {
      // " v/t/n": at most 3 indices of 20 digits
      char corner[3 * 21 + 2];
      char* out = corner;
      char* const end = corner + sizeof corner;
      *out++ = ' ';
      out = append_index(out, end, v + std::uint64_t{1});
      if (texcoord >= 0 || normal >= 0 || face_normals) {
        *out++ = '/';
        if (texcoord >= 0) {
          out = append_index(out, end, v + std::uint64_t{1});
        }
        if (normal >= 0 || face_normals) {
          *out++ = '/';
          out =
              append_index(out, end, (face_normals ? t : v) + std::uint64_t{1});
        }
      }
      text.append(corner, static_cast<std::size_t>(out - corner));
    }
    text += '\n';
  }
  return text;
}

}  // namespace host
}  // namespace varnel
