#pragma once

#include <array>
#include <cstddef>
#include <vector>

// Where a glTF scene places its meshes: what a viewer shows, while the
// surface read whole holds each mesh once, in its own coordinates.

namespace varnel {
namespace host {

class GltfDocument;

/// The rows of a 3x4 affine matrix.
using GltfTransform = std::array<double, 12>;

/// A node of the scene that draws a mesh.
struct GltfMeshInstance {
  /// -1 for a mesh placed where it is, in a document without a scene.
  int node;
  int mesh;
  /// The node's world transform (its own after its ancestors').
  GltfTransform transform;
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

/// What a viewer shows: the scene's mesh instances, or each mesh once where
/// it is when the document has no scene.
std::vector<GltfMeshInstance> shown_instances(const GltfDocument& document);

/// The determinant of the transform's linear part: below 0 it mirrors (a
/// placed triangle turns round), 0 flattens everything (nothing shows).
double determinant(const GltfTransform& m);

/// The point where the transform places `p`.
std::array<double, 3> placed_point(const GltfTransform& m,
                                   const std::array<double, 3>& p);

}  // namespace host
}  // namespace varnel
