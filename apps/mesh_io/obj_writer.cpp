/*
 * Builds the whole text of an OBJ file in memory: material libraries, vertex positions, attribute
 * lines, then faces gathered by region. Points and their attribute records share one numbering, so
 * a corner repeats its vertex index for texture coordinate and normal. Face normals are numbered
 * by triangle instead. Faces refer to lines by their position, so the order in which the "v", "vt"
 * and "vn" lines are written must match the indices used later.
 */
#include <algorithm>
#include <charconv>
#include <numeric>

#include <absl/strings/str_cat.h>

#include "mesh_writers.h"

namespace varnel {
namespace host {
namespace {

// appends a line of a keyword and numbers, each the shortest text that
// reads back as the same double
void append_numbers(std::string& text, absl::string_view keyword,
                    const double* values, int count) {
  // the longest double is 24 characters
  char buffer[4 * 32 + 8];
  char* out = std::copy(keyword.begin(), keyword.end(), buffer);
  for (int i = 0; i < count; ++i) {
    *out++ = ' ';
    // to_chars without a precision gives the shortest round-trip text and ignores the locale, so
    // the decimal separator is a point everywhere. The result is not checked for overflow: the
    // buffer has room for four numbers, and callers pass at most 3.
    out = std::to_chars(out, buffer + sizeof buffer, values[i]).ptr;
  }
  *out++ = '\n';
  text.append(buffer, static_cast<std::size_t>(out - buffer));
}

char* append_index(char* out, char* end, std::uint64_t one_based) {
  return std::to_chars(out, end, one_based).ptr;
}

// where the channel lives in a record, or -1
int offset_of(const VertexAttributes& attributes, const char* name) {
  // The lookup answers stride() for a missing channel. It becomes -1 because 0 is a valid offset,
  // that of the first channel in a record.
  const std::size_t offset = attributes.offset_of(name);
  return offset == attributes.stride() ? -1 : static_cast<int>(offset);
}

}  // namespace

std::string encode_obj(const SurfaceArrays& arrays) {
  std::string text = absl::StrCat("# ", arrays.points.size(), " vertices, ",
                                  arrays.triangles.size(), " triangles\n");
  const VertexAttributes* attributes = arrays.attributes;
  const int texcoord = attributes ? offset_of(*attributes, "texcoord") : -1;
  const int normal = attributes ? offset_of(*attributes, "normal") : -1;
  const bool face_normals = attributes && attributes->face_normals;
  const std::size_t stride = attributes ? attributes->stride() : 0;
  // indices at most 10 digits
  text.reserve(text.size() + arrays.points.size() * (3 * 25 + 3) +
               arrays.triangles.size() * (3 * 11 + 3) +
               (texcoord >= 0 ? arrays.points.size() * (2 * 25 + 4) : 0) +
               (normal >= 0 ? arrays.points.size() * (3 * 25 + 4) : 0) +
               (texcoord >= 0 || normal >= 0 || face_normals
                    ? arrays.triangles.size() * 3 * 22
                    : 0));
  if (attributes) {
    // Written as they stand: an entry already begins with its "mtllib" keyword, as the OBJ reader
    // builds it.
    for (const auto& library : attributes->material_libraries) {
      absl::StrAppend(&text, library, "\n");
    }
  }
  for (const auto& p : arrays.points) {
    append_numbers(text, "v", p.data(), 3);
  }
  for (std::size_t v = 0; v < arrays.points.size() && texcoord >= 0; ++v) {
    // Record v starts at v * stride. With texture coordinates at offset 0 and normals at offset 2,
    // the stride is 5 and the normal of point 3 starts at value 17.
    append_numbers(text, "vt", arrays.values.data() + v * stride + texcoord, 2);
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
    // Sorts triangle numbers, not the triangles, so t still finds its corners, region and normal.
    // Regions 1, 0, 1, 0 give the order 1, 3, 0, 2; stability keeps the surface's order within a
    // region.
    std::stable_sort(order.begin(), order.end(), [&](index_t a, index_t b) {
      return regions[a] < regions[b];
    });
  }
  const MeshRegion* current = nullptr;
  for (const index_t t : order) {
    if (!regions.empty()) {
      const MeshRegion& region = attributes->regions[regions[t]];
      // Before the first region a "g" line is needed only for a named group. Later any change
      // writes one, even to an empty name, so that faces do not stay in the previous group.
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
      // Widened to 64 bits before adding 1, so the one-based index cannot wrap around.
      out = append_index(out, end, v + std::uint64_t{1});
      // Gives "v", "v/t", "v//n" or "v/t/n" depending on what is present, the forms the OBJ reader
      // takes.
      if (texcoord >= 0 || normal >= 0 || face_normals) {
        *out++ = '/';
        if (texcoord >= 0) {
          out = append_index(out, end, v + std::uint64_t{1});
        }
        if (normal >= 0 || face_normals) {
          *out++ = '/';
          // A face normal is found by t, the triangle's number before sorting, because the "vn"
          // lines were written in that order. In the order 1, 3, 0, 2 the first face written names
          // normal 2.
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
