#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include "attributes/surface_arrays.h"
#include "files/output_file.h"
#include "mesh_files.h"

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

/// Where an encoded file goes, and what goes with it.
struct EncodedOutput {
  /// The target, as given.
  std::string path;
  /// Files written with the target, beside it (an OBJ's material library
  /// and the images it names): path and content.
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>>
      beside;
  /// What the file could not hold, one line each.
  std::vector<std::string> warnings;
};

/// OBJ text: "v" lines with the shortest text that reads back as the same
/// double, "f" lines with 1-based indices.
/// With attributes, also colours on the "v" lines, "vt" and "vn" lines (one
/// per point, or with face normals one "vn" per triangle), triangles
/// gathered by region under "g" and "usemtl" lines, corners "v/t/n", and
/// with materials "mtllib <stem>.mtl" and that library beside it.
std::string encode_obj(const SurfaceArrays& arrays, EncodedOutput& output);

/// Binary little-endian PLY: x y z as floats when every coordinate is one
/// exactly (a float input), else as doubles, then the attributes' normals
/// (nx ny nz), texture coordinates (s t) and colours (red green blue
/// [alpha], uchar when they were bytes, else float). With face normals
/// every triangle has its own three vertices.
std::string encode_ply(const SurfaceArrays& arrays, EncodedOutput& output);

/// OFF text, coordinates exact; with attributes "[ST][C][N]OFF": normals,
/// colours (integers when they were bytes) and texture coordinates after
/// each position.
std::string encode_off(const SurfaceArrays& arrays, EncodedOutput& output);

/// Binary STL: a facet per triangle, its normal and corners as 32-bit
/// floats.
std::string encode_stl(const SurfaceArrays& arrays, EncodedOutput& output);

/// glTF with its buffer embedded as a data URI, so the file stands alone:
/// the scene the attributes were read from around the arrays when there is
/// one (encode_gltf_document), else a new document (encode_gltf_mesh).
std::string encode_gltf(const SurfaceArrays& arrays, EncodedOutput& output);

/// GLB, as encode_gltf.
std::string encode_glb(const SurfaceArrays& arrays, EncodedOutput& output);

/// A new glTF document of the arrays: a node and mesh per region group,
/// a primitive per region with its material (colour and texture; images
/// other than PNG and JPEG, which glTF holds, left out with a warning),
/// normals, texture coordinates and colours. `binary`: GLB.
std::string encode_gltf_mesh(const SurfaceArrays& arrays, bool binary,
                             EncodedOutput& output);

/// What a writer is given: the surface and, when written with them, the
/// attributes with the record of each live vertex.
struct SurfaceToSave {
  const TriangulatedSurface<3>& surface;
  /// Null: positions alone.
  const VertexAttributes* attributes = nullptr;
  absl::Span<const index_t> sources;
};

struct FileFormat;
struct PlacedScene;

/// live_arrays, then attach_attributes when there are attributes; a glTF
/// scene read whole is placed by its nodes for a format that holds no
/// scene.
class ArraysToSave {
 public:
  ArraysToSave(const SurfaceToSave& surface, const FileFormat& row);
  ~ArraysToSave();
  ArraysToSave(const ArraysToSave&) = delete;
  ArraysToSave& operator=(const ArraysToSave&) = delete;
  const SurfaceArrays& get() const;
  /// What placing a scene left out; null when none was placed.
  const std::vector<std::string>* placing_warnings() const;

 private:
  SurfaceArrays arrays_;
  std::unique_ptr<PlacedScene> placed_;
};

/// Encodes the arrays and writes the content and the files beside it
/// through temporary files renamed at the end; fills the report with the
/// vertices the content holds (by `count`), the files beside and the
/// encoder's warnings. Throws FileProblem, having written nothing, when a
/// file beside would replace one of the input's files.
void save_encoded(const SurfaceToSave& surface, const FileFormat& row,
                  const std::string& path,
                  std::string (*encode)(const SurfaceArrays& arrays,
                                        EncodedOutput& output),
                  index_t (*count)(absl::string_view content),
                  SaveReport& report);

template <std::string (*encode)(const SurfaceArrays& arrays,
                                EncodedOutput& output),
          index_t (*count)(absl::string_view content)>
void save_file(const SurfaceToSave& surface, const FileFormat& row,
               const std::string& path, SaveReport& report) {
  save_encoded(surface, row, path, encode, count, report);
}

/// The library's own file (save_triangulated_surface), after the same
/// refusals as the other formats; positions alone, every live vertex.
void save_native_file(const SurfaceToSave& surface, const FileFormat& row,
                      const std::string& path, SaveReport& report);

/// The files that saving the attributes in the format at `path` writes
/// beside it (an OBJ's material library and images).
std::vector<std::string> files_beside(const VertexAttributes& attributes,
                                      MeshFormat format,
                                      const std::string& path);

}  // namespace host
}  // namespace varnel
