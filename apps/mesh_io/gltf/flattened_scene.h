#pragma once

#include "weld/raw_mesh.h"

// A glTF scene read for its shape alone: what a viewer shows, every
// instance of a mesh where its node places it, in one mesh that welding by
// position makes a surface.

namespace varnel {
namespace host {

class GltfDocument;

/// The meshes read from the document (`mesh`, a region per primitive of
/// triangles) as its scene shows them: for each mesh instance in turn, the
/// points of each of its primitives where the node's transform places them
/// (in doubles) and their triangles, turned round where the transform
/// mirrors so that they face out. A document without a scene has each mesh
/// once, where it is.
/// The warnings are the mesh's. Throws FileProblem when the scene places
/// none of the triangles, or more points than can be indexed.
RawMesh flattened_scene(const RawMesh& mesh, const GltfDocument& document);

}  // namespace host
}  // namespace varnel
