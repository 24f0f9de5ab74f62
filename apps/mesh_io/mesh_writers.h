#pragma once

#include <array>
#include <string>
#include <vector>

#include <absl/types/span.h>

#include "mesh_files.h"
#include "output_file.h"
#include "platform/mesh/surface/live_arrays.h"

// Encoders of a surface into the content of a file, in memory: the file is
// written in one go afterwards, through a temporary file.

namespace varnel {
namespace host {

/// What a format holds as 32-bit floats only: coordinates or attribute
/// values beyond a float's range are refused before anything is written.
struct FloatFields {
  bool coordinates = false;
  bool values = false;
};

/// The live vertices and triangles of a surface, renumbered in order, and
/// what the vertices carry when the file is written with attributes.
struct SurfaceArrays : MeshArrays {
  /// Null when written without attributes.
  const VertexAttributes* attributes = nullptr;
  /// attributes->stride() values for each point.
  std::vector<double> values;
  /// The region of each triangle; empty when there are none.
  std::vector<index_t> triangle_regions;
};

/// Throws FileProblem, before anything is written, for a surface without
/// live triangles, a non-finite coordinate, and with `as_floats` a
/// coordinate beyond the range of a 32-bit float.
SurfaceArrays live_arrays(const TriangulatedSurface<3>& surface,
                          bool as_floats);

/// Gives point i the record sources[i] of the attributes, and each
/// triangle the region of its first corner. Throws FileProblem when sources
/// does not hold one record of the attributes per point and, with
/// `as_floats`, for a value beyond the range of a 32-bit float.
void attach_attributes(SurfaceArrays& arrays,
                       const VertexAttributes& attributes,
                       absl::Span<const index_t> sources, bool as_floats);

/// The unit normal of the triangle (zero for a flat one).
std::array<double, 3> triangle_normal(const SurfaceArrays& arrays,
                                      std::size_t triangle);

/// OBJ text: "v" lines with the shortest text that reads back as the same
/// double, "f" lines with 1-based indices.
/// With attributes, also "mtllib" lines, "vt" and "vn" lines (one per point,
/// or with face normals one "vn" per triangle), triangles gathered by region
/// under "g" and "usemtl" lines, and corners "v/t/n".
std::string encode_obj(const SurfaceArrays& arrays);

/// Binary little-endian PLY: x y z as floats when every coordinate is one
/// exactly (a float input), else as doubles, then the attributes' normals
/// (nx ny nz), texture coordinates (s t) and colours (red green blue
/// [alpha], uchar when they were bytes, else float). With face normals
/// every triangle has its own three vertices.
std::string encode_ply(const SurfaceArrays& arrays);

/// Binary STL, through assimp's exporter.
std::string encode_stl(const SurfaceArrays& arrays);

/// glTF: the scene the attributes were read from around the arrays when
/// there is one (encode_gltf_document), else assimp's export with the buffer
/// embedded as a data URI, so the file stands alone.
std::string encode_gltf(const SurfaceArrays& arrays);

/// GLB, as encode_gltf: the scene read whole, else assimp's export.
std::string encode_glb(const SurfaceArrays& arrays);

/// What a writer is given: the surface and, when written with them, the
/// attributes with the record of each live vertex.
struct SurfaceToSave {
  const TriangulatedSurface<3>& surface;
  /// Null: positions alone.
  const VertexAttributes* attributes = nullptr;
  absl::Span<const index_t> sources;
};

/// live_arrays, then attach_attributes when there are attributes.
SurfaceArrays arrays_to_save(const SurfaceToSave& surface, FloatFields floats);

/// Encodes the arrays and writes them in one go through a temporary file;
/// answers the vertices the content holds, by `count`.
template <std::string (*encode)(const SurfaceArrays& arrays),
          index_t (*count)(absl::string_view content)>
index_t save_file(const SurfaceToSave& surface, FloatFields floats,
                  const std::string& path) {
  const std::string content = encode(arrays_to_save(surface, floats));
  write_file_replacing(path, content);
  return count(content);
}

/// The library's own file (save_triangulated_surface), after the same
/// refusals as the other formats; positions alone, every live vertex.
index_t save_native_file(const SurfaceToSave& surface, FloatFields floats,
                         const std::string& path);

}  // namespace host
}  // namespace varnel
