#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include "files/input_file.h"
#include "mesh_files.h"
#include "weld/raw_mesh.h"

// One reader per format. Each takes the whole file content (the scene
// reader, the path: glTF buffers may live in files beside it) and throws
// FileProblem on anything it cannot take.

namespace varnel {
namespace host {

/// Wavefront OBJ: "v", "vt", "vn" and "f" statements (indices 1-based or
/// negative), the "g" and "usemtl" region of each face, "mtllib" lines.
RawMesh read_obj(absl::string_view content);
/// PLY, ASCII or binary of either byte order: the x, y, z of "vertex", its
/// normals, texture coordinates and colours under their usual names, and
/// the "vertex_indices" (or "vertex_index") lists of "face".
RawMesh read_ply(absl::string_view content);
/// STL, binary or ASCII ("solid ...").
RawMesh read_stl(absl::string_view content);
/// OFF, with the optional C, N and ST vertex data ignored.
RawMesh read_off(absl::string_view content);

/// The mesh welded into a surface as `mode` says, the report filled: what
/// every reader's file becomes.
LoadedMesh weld_loaded(const RawMesh& mesh, AttributeMode mode,
                       LoadReport& report);

/// A file of one of the formats whose reader takes the content.
template <RawMesh (*read)(absl::string_view content)>
LoadedMesh load_file(const std::string& path, AttributeMode mode,
                     LoadReport& report) {
  return weld_loaded(read(read_input_file(path)), mode, report);
}

/// OBJ, with AttributeMode::keep the materials of the libraries its
/// "mtllib" statements name (from its folder) when its faces have regions.
LoadedMesh load_obj_file(const std::string& path, AttributeMode mode,
                         LoadReport& report);

/// glTF or GLB, read whole (read_gltf_document): with AttributeMode::keep
/// each mesh once, its scene kept in the attributes for writing back; with
/// AttributeMode::drop as its scene shows it (flattened_scene), welded by
/// position.
LoadedMesh load_scene_file(const std::string& path, AttributeMode mode,
                           LoadReport& report);

/// The library's own surface, taken as it is: no welding, no attributes.
LoadedMesh load_native_file(const std::string& path, AttributeMode mode,
                            LoadReport& report);

}  // namespace host
}  // namespace varnel
