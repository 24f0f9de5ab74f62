#pragma once

#include <memory>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>
#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include "mesh_writers.h"
#include "weld/raw_mesh.h"

// A glTF scene read whole: its meshes become one surface for simplifying
// (each mesh once, in its own coordinates, each primitive a region of its
// own), and everything else (nodes, materials, textures, images, samplers,
// cameras, skins, animations, extensions) is written back as its JSON was.

namespace varnel {
namespace host {

/// What a primitive's attribute became: a channel of the surface, written
/// back under its name and type.
struct PrimitiveAttribute {
  std::string name;     // "NORMAL", "TEXCOORD_0", ...
  std::string channel;  // "normal", "texcoord", ...
  int type;             // TINYGLTF_TYPE_VEC3, ...
  int component_type;   // of the file; written as floats but for joints
};

/// A primitive of triangles, a region of the surface.
struct PrimitiveRegion {
  int mesh;
  int primitive;
  std::vector<PrimitiveAttribute> attributes;
  /// Its points in the mesh read: `nb_points` from `first_point`.
  index_t first_point = 0;
  index_t nb_points = 0;
};

/// Values per element of an accessor type (TINYGLTF_TYPE_VEC3: 3); 0 for
/// matrices and unknown types.
int nb_components(int type);

class GltfDocument {
 public:
  /// The JSON as read (malformed material properties taken out), written
  /// back with new geometry.
  nlohmann::ordered_json json;
  /// tinygltf's reading of it: the buffers' bytes and each image's bytes.
  tinygltf::Model model;
  std::vector<PrimitiveRegion> regions;
  /// The folder of the file (absolute), from which its URIs resolve.
  std::string folder;
  /// The files beside it that it names and that were read: buffers and
  /// images (absolute).
  std::vector<std::string> files;
  /// Every reference to an accessor or buffer view is known to us, so the
  /// unused ones can go (not with extensions that hold some).
  bool compactable = true;
};

/// The glTF or GLB file with the triangles of every mesh in `mesh`: one
/// region per primitive of triangles and, with AttributeMode::keep, its
/// normals, texture coordinates, colours, tangents, joints and weights as
/// channels. Morph targets, and animations of them, are dropped; material
/// and texture properties that are malformed are ignored; each adds a line
/// to `warnings` (with AttributeMode::drop, the morph targets' alone: the
/// rest is dropped all the same). Throws FileProblem as the glTF check
/// does, and for an accessor or index out of range of its data, compressed
/// meshes and a document tinygltf refuses.
std::shared_ptr<const GltfDocument> read_gltf_document(
    const std::string& path, AttributeMode mode, RawMesh& mesh,
    std::vector<std::string>& warnings);

/// Takes out of the document the material, texture and sampler properties
/// that are malformed (a wrong type, an index out of range), each with a
/// line in `warnings`, so that the geometry can still be read.
void ignore_malformed_materials(nlohmann::ordered_json& document,
                                std::vector<std::string>& warnings);

/// A GLB file of the JSON and the binary chunk (none when empty).
std::string glb_container(const std::string& json, absl::string_view binary);

/// The text of a URI with its %-escapes decoded.
std::string uri_decoded(const std::string& uri);

/// The document with each primitive's triangles and vertices taken from
/// the arrays (their triangle_regions say the primitive): a GLB file
/// (`binary`) or a glTF file with its buffer embedded. Images are stored in
/// the buffer, their bytes as they were read.
std::string encode_gltf_document(const GltfDocument& document,
                                 const SurfaceArrays& arrays, bool binary);

}  // namespace host
}  // namespace varnel
