#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Where a glTF scene places its meshes: what a viewer shows, while the
// surface read whole holds each mesh once, in its own coordinates.

namespace varnel {
namespace host {

class GltfDocument;

/// A node of the scene that draws a mesh.
struct GltfMeshInstance {
  int node;
  int mesh;
  /// The node's world transform (its own after its ancestors'): the rows
  /// of a 3x4 affine matrix.
  std::array<double, 12> transform;
};

/// How the document's scene places its meshes.
struct GltfScenePlacement {
  /// False when the document has no scene: then nothing is placed.
  bool has_scene = false;
  /// The mesh of each region of the surface read from the document (one
  /// region per primitive of triangles).
  std::vector<int> region_meshes;
  /// Depth first from the scene's roots, in the order of their children.
  std::vector<GltfMeshInstance> instances;
};

/// The placement of the document's scene: the one its "scene" names, else
/// its first (as the flattening reader takes it). Node transforms are a
/// "matrix" or translation, rotation and scale.
GltfScenePlacement gltf_scene_placement(const GltfDocument& document);

}  // namespace host
}  // namespace varnel
