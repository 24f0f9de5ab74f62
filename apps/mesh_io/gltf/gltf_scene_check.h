#pragma once

#include <cstddef>
#include <cstdint>

#include <absl/strings/string_view.h>

namespace varnel {
namespace host {

/// The most node levels a glTF scene may have, far past any real scene's: a
/// bound for every walk of the hierarchy.
constexpr std::size_t kMaxGltfNodeDepth = 1000;

/// The most vertices and indices a glTF file may hold once every node is
/// instanced: placing the scene copies a mesh for each node that uses it,
/// so a small file could otherwise ask for any amount of memory.
constexpr std::uint64_t kMaxGltfInstancedElements = 100000000;

/// Checks the content of a glTF 2.0 file (`binary` false) or of a GLB file
/// (`binary` true) before it is read, and throws FileProblem for what could
/// not be read in bounded memory, or is malformed where a reader would take
/// it for something else: JSON that does not parse or is not glTF 2.0, a GLB
/// container without its JSON chunk, nodes that do not form disjoint trees
/// (a child index out of range, a node that is a child twice, of one node or
/// of two, or its own ancestor), a base64 data URI of a buffer or image
/// with a character outside the base64 alphabet or a media type of
/// characters no media type has, a required mesh compression extension
/// (KHR_draco_mesh_compression, EXT_meshopt_compression: not supported), a
/// hierarchy deeper than kMaxGltfNodeDepth, and more than
/// kMaxGltfInstancedElements vertices and indices once the nodes of every scene
/// are instanced. Linear in the size of the JSON.
void check_gltf_file(absl::string_view content, bool binary);

}  // namespace host
}  // namespace varnel
