#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "mesh_snapshot.h"

namespace varnel {
namespace measure {

/// An affine map, the rows of a 3x4 matrix: x' = m[0] x + m[1] y + m[2] z
/// + m[3], and so on.
using AffineTransform = std::array<double, 12>;

/// One placement of one of a scene's meshes.
struct MeshInstance {
  index_t mesh;
  AffineTransform transform;
};

/// A scene that places the meshes of one snapshot, each any number of
/// times: a glTF scene, whose meshes are read each once, in their own
/// coordinates, while its nodes place them.
class ScenePlacement {
 public:
  /// `vertex_meshes` holds the mesh of each vertex of the input's snapshot
  /// (NO_ID: none, placed nowhere); a triangle belongs to the mesh of its
  /// vertices.
  ScenePlacement(std::vector<index_t> vertex_meshes,
                 std::vector<MeshInstance> instances);

  /// The input or a result of it (whose input_vertices name the input's
  /// vertices, and so their meshes) as the scene places it: for each
  /// instance in order, the vertices of its mesh in order, transformed, and
  /// its triangles, their corners turned the other way where the transform
  /// mirrors, so that they face out as the scene shows them. The normals
  /// follow. A result's input_vertices then name the vertices of the placed
  /// input. Throws TarnicException when the input does not fit the
  /// vertex meshes, or the placed mesh would be too large to index.
  MeshSnapshot place(const MeshSnapshot& mesh) const;

  std::size_t nb_instances() const { return instances_.size(); }

 private:
  std::vector<index_t> vertex_meshes_;
  std::vector<MeshInstance> instances_;
  // of each input vertex among those of its mesh
  std::vector<index_t> rank_;
  // the placed input's first vertex of each instance
  std::vector<std::size_t> instance_begin_;
};

}  // namespace measure
}  // namespace varnel
