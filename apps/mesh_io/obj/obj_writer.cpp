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

// the index's digits at `out`, which has room for 20; answers their end
char* append_index(char* out, std::uint64_t one_based) {
  return std::to_chars(out, out + 20, one_based).ptr;
}

// where the channel lives in a record, or -1
int offset_of(const VertexAttributes& attributes, const char* name) {
  const std::size_t offset = attributes.offset_of(name);
  return offset == attributes.stride() ? -1 : static_cast<int>(offset);
}

// what the vertices carry that OBJ writes: where each channel lives in a
// record (-1: not there)
struct ObjChannels {
  explicit ObjChannels(const VertexAttributes* attributes)
      : texcoord(attributes ? offset_of(*attributes, "texcoord") : -1),
        normal(attributes ? offset_of(*attributes, "normal") : -1),
        color(attributes ? offset_of(*attributes, "color") : -1),
        color_bytes(color >= 0 && attributes->channel("color")->bytes),
        // OBJ's v runs up from the image's bottom
        turn_v(texcoord >= 0 && attributes->channel("texcoord")->v_from_top),
        face_normals(attributes && attributes->face_normals),
        stride(attributes ? attributes->stride() : 0) {}

  // whether a corner is "v/t/n" rather than "v"
  bool has_corner_indices() const {
    return texcoord >= 0 || normal >= 0 || face_normals;
  }

  int texcoord;
  int normal;
  int color;
  bool color_bytes;
  bool turn_v;
  bool face_normals;
  std::size_t stride;
};

// room for every line: numbers at most 25 characters, indices 10 digits
std::size_t text_size(const SurfaceArrays& arrays, const ObjChannels& has) {
  const std::size_t nb_points = arrays.points.size();
  const std::size_t nb_triangles = arrays.triangles.size();
  return nb_points * (3 * 25 + 3) + nb_triangles * (3 * 11 + 3) +
         (has.texcoord >= 0 ? nb_points * (2 * 25 + 4) : 0) +
         (has.color >= 0 ? nb_points * 3 * 25 : 0) +
         (has.normal >= 0 ? nb_points * (3 * 25 + 4) : 0) +
         (has.has_corner_indices() ? nb_triangles * 3 * 22 : 0);
}

// "mtllib <stem>.mtl", the library and its images going beside the file
void add_material_library(const SurfaceArrays& arrays, std::string& text,
                          EncodedOutput& output) {
  const VertexAttributes* attributes = arrays.attributes;
  if (!attributes || attributes->materials.empty() ||
      arrays.triangle_regions.empty()) {
    return;
  }
  MaterialLibraryFiles library =
      material_library_files(attributes->materials, output.path);
  absl::StrAppend(&text, "mtllib ",
                  std::filesystem::path(library.path).filename().string(),
                  "\n");
  output.beside.emplace_back(library.path,
                             std::make_shared<const std::string>(library.text));
  output.beside.insert(output.beside.end(), library.images.begin(),
                       library.images.end());
}

// "v" lines ("v x y z r g b" with colours, from 0 to 1), then "vt" and "vn"
// lines, one per point, or with face normals one "vn" per triangle
void append_vertex_lines(const SurfaceArrays& arrays, const ObjChannels has,
                         std::string& text) {
  const double* values = arrays.values.data();
  for (std::size_t v = 0; v < arrays.points.size(); ++v) {
    const auto& p = arrays.points[v];
    if (has.color < 0) {
      append_numbers(text, "v", p.data(), 3);
      continue;
    }
    double line[6] = {p[0], p[1], p[2]};
    const double* rgb = values + v * has.stride + has.color;
    for (int c = 0; c < 3; ++c) {
      line[3 + c] = has.color_bytes ? rgb[c] / 255. : rgb[c];
    }
    append_numbers(text, "v", line, 6);
  }
  for (std::size_t v = 0; v < arrays.points.size() && has.texcoord >= 0; ++v) {
    const double* uv = values + v * has.stride + has.texcoord;
    const double line[2] = {uv[0], has.turn_v ? 1. - uv[1] : uv[1]};
    append_numbers(text, "vt", line, 2);
  }
  for (std::size_t v = 0; v < arrays.points.size() && has.normal >= 0; ++v) {
    append_numbers(text, "vn", values + v * has.stride + has.normal, 3);
  }
  for (std::size_t t = 0; t < arrays.triangles.size() && has.face_normals;
       ++t) {
    append_numbers(text, "vn", triangle_normal(arrays, t).data(), 3);
  }
}

// "f" and its corners, " v" or " v/t/n" (1-based)
void append_face(const SurfaceArrays& arrays, const ObjChannels has, index_t t,
                 std::string& text) {
  text += 'f';
  for (const index_t v : arrays.triangles[t]) {
    // " v/t/n": at most 3 indices of 20 digits
    char corner[3 * 21 + 2];
    char* out = corner;
    *out++ = ' ';
    out = append_index(out, v + std::uint64_t{1});
    if (has.has_corner_indices()) {
      *out++ = '/';
      if (has.texcoord >= 0) {
        out = append_index(out, v + std::uint64_t{1});
      }
      if (has.normal >= 0 || has.face_normals) {
        *out++ = '/';
        out = append_index(out, (has.face_normals ? t : v) + std::uint64_t{1});
      }
    }
    text.append(corner, static_cast<std::size_t>(out - corner));
  }
  text += '\n';
}

// the triangles of a region together, regions in the order of the file,
// each under its "g" and "usemtl" lines when they change
void append_faces(const SurfaceArrays& arrays, const ObjChannels& has,
                  std::string& text) {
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
      const MeshRegion& region = arrays.attributes->regions[regions[t]];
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
    append_face(arrays, has, t, text);
  }
}

}  // namespace

std::string encode_obj(const SurfaceArrays& arrays, EncodedOutput& output) {
  std::string text = absl::StrCat("# ", arrays.points.size(), " vertices, ",
                                  arrays.triangles.size(), " triangles\n");
  const ObjChannels has(arrays.attributes);
  text.reserve(text.size() + text_size(arrays, has));
  add_material_library(arrays, text, output);
  append_vertex_lines(arrays, has, text);
  append_faces(arrays, has, text);
  return text;
}

}  // namespace host
}  // namespace varnel
