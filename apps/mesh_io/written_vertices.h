#pragma once

#include <absl/strings/string_view.h>

#include "platform/mesh/basic/common.h"

// How many vertices an encoded file holds, read from its content: a format
// may store a vertex per triangle corner (STL, PLY with face normals) or
// hold a primitive's vertices apart (glTF), so the surface's count is not
// what a user finds in the file.

namespace varnel {
namespace host {

/// "v" lines of OBJ text.
index_t obj_vertices(absl::string_view content);
/// The counts line of OFF text.
index_t off_vertices(absl::string_view content);
/// The vertex element of a PLY header.
index_t ply_vertices(absl::string_view content);
/// Three per facet of a binary STL file.
index_t stl_vertices(absl::string_view content);
/// The POSITION accessors of every primitive, each counted once, of glTF
/// JSON.
index_t gltf_vertices(absl::string_view content);
/// The same of the JSON chunk of a GLB file.
index_t glb_vertices(absl::string_view content);

}  // namespace host
}  // namespace varnel
