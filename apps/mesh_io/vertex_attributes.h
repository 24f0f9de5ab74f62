#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mesh/basic/common.h"

// What the vertices of a loaded surface carry beside their position, kept
// apart from the surface: the surface is what simplify changes, these are
// looked up afterwards through each result vertex's source vertex.

namespace varnel {
namespace host {

class GltfDocument;

/// Whether loading keeps what the file carries beside positions: `keep`
/// welds corners only when their position and every attribute are equal,
/// `drop` welds by position alone (the most reduction).
enum class AttributeMode { keep, drop };

/// One kind of per-vertex value: normals (width 3), a set of texture
/// coordinates (2), colours (3 or 4)...
struct AttributeChannel {
  /// "normal", "texcoord", "color", ...: what the writers know it by.
  std::string name;
  int width = 0;
  /// Stored as bytes, 0 to 255, in the file it came from (PLY colours).
  bool bytes = false;
};

/// The group and material of a part of the surface (OBJ "g" and "usemtl").
struct MeshRegion {
  std::string group;
  std::string material;
  bool operator==(const MeshRegion& other) const {
    return group == other.group && material == other.material;
  }
};

/// One record per vertex of the loaded surface.
struct VertexAttributes {
  std::vector<AttributeChannel> channels;
  /// The values of every channel, one after another, for each vertex.
  std::vector<double> values;
  /// The region of each vertex, into `regions`; empty when the file names
  /// none. Regions never share a vertex, so a triangle's corners agree.
  std::vector<index_t> vertex_regions;
  std::vector<MeshRegion> regions;
  /// Statements written back as they were read (OBJ "mtllib" lines).
  std::vector<std::string> material_libraries;
  /// The file had one normal per face: not welded on, written anew from
  /// the result's triangles.
  bool face_normals = false;
  /// The glTF scene the surface was read from (each mesh once, in its own
  /// coordinates, a region per primitive): written back around the result.
  std::shared_ptr<const GltfDocument> gltf;

  std::size_t stride() const {
    std::size_t width = 0;
    for (const auto& channel : channels) {
      width += static_cast<std::size_t>(channel.width);
    }
    return width;
  }
  /// Where the channel's values start in a record; stride() when absent.
  std::size_t offset_of(const std::string& name) const {
    std::size_t offset = 0;
    for (const auto& channel : channels) {
      if (channel.name == name) {
        return offset;
      }
      offset += static_cast<std::size_t>(channel.width);
    }
    return offset;
  }
  bool has_any() const {
    return !channels.empty() || !regions.empty() || face_normals || gltf;
  }
};

}  // namespace host
}  // namespace varnel
