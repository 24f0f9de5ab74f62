#pragma once

#include <array>
#include <string>
#include <vector>

#include "mesh_files.h"

// Encoders of a surface into the content of a file, in memory: the file is
// written in one go afterwards, through a temporary file.

namespace varnel {
namespace host {

/// The live vertices and triangles of a surface, renumbered in order.
struct SurfaceArrays {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<index_t, 3>> triangles;
};

/// Throws FileProblem, before anything is written, for a surface without
/// live triangles, a non-finite coordinate, and with `as_floats` a
/// coordinate beyond the range of a 32-bit float.
SurfaceArrays live_arrays(const TriangulatedSurface<3>& surface,
                          bool as_floats);

/// OBJ text: "v" lines with the shortest text that reads back as the same
/// double, "f" lines with 1-based indices.
std::string encode_obj(const SurfaceArrays& arrays);

/// Binary PLY, binary STL, glTF (the buffer embedded as a data URI, so the
/// file stands alone) or GLB, through assimp's exporter.
std::string encode_with_assimp(const SurfaceArrays& arrays, MeshFormat format);

}  // namespace host
}  // namespace varnel
