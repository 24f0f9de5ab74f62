#pragma once

#include <memory>
#include <string>
#include <vector>

#include "attributes/vertex_attributes.h"
#include "mesh_writers.h"

// A glTF scene read whole holds each mesh once, in its own coordinates: a
// format that holds no scene gets what a viewer shows, every instance of a
// mesh where its node places it.

namespace varnel {
namespace host {

class GltfDocument;

/// The arrays of a glTF scene as its nodes place them, with what they
/// carry; `arrays.attributes` points at `attributes`.
struct PlacedScene {
  PlacedScene() = default;
  PlacedScene(const PlacedScene&) = delete;
  PlacedScene& operator=(const PlacedScene&) = delete;

  VertexAttributes attributes;
  SurfaceArrays arrays;
  /// What the placing left out, one line each.
  std::vector<std::string> warnings;
};

/// The document's materials as a placed scene's regions name them, each
/// under a name of its own ("material 3" for one without): base colour and
/// its texture, a file beside the document or the bytes it holds. A texture
/// of other texture coordinates than the first is a warning, left out.
std::vector<MeshMaterial> gltf_materials(const GltfDocument& document,
                                         std::vector<std::string>& warnings);

/// The arrays of a glTF scene read whole (their triangle regions the
/// document's primitives) with every mesh instance where its node places
/// it: positions transformed, normals turned with them, triangles turned
/// round where the transform mirrors (those a flattening transform takes to
/// two corners at one position left out); a region per node and primitive,
/// named after the node (or its mesh) and the primitive's material, and the
/// document's materials (base colour and its texture). A document without
/// a scene has each mesh once, where it is. Throws FileProblem when the
/// scene places no triangle.
std::unique_ptr<PlacedScene> place_scene(const SurfaceArrays& arrays,
                                         const GltfDocument& document);

}  // namespace host
}  // namespace varnel
