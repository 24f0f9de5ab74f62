#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <absl/types/optional.h>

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
  /// Texture coordinates whose v runs down from the image's top (glTF), not
  /// up from its bottom (OBJ, PLY, OFF): writers turn v round between them.
  bool v_from_top = false;
};

/// The group and material of a part of the surface (OBJ "g" and "usemtl").
struct MeshRegion {
  std::string group;
  std::string material;
  bool operator==(const MeshRegion& other) const {
    return group == other.group && material == other.material;
  }
};

/// An image a material paints with: a file, or bytes the input held inside
/// (a glTF buffer or data URI).
struct MaterialTexture {
  /// Absolute; empty for an image held in bytes.
  std::string file;
  std::shared_ptr<const std::string> bytes;
  /// "image/png", "image/jpeg", ...; empty when not known.
  std::string mime_type;
  /// The image's index in the input, naming the file written for bytes.
  int image = -1;
};

/// A statement of an OBJ material, written back as it was read: its text
/// up to a file name, and the file (absolute; empty when it names none).
struct MaterialStatement {
  std::string text;
  std::string file;
};

/// What a region's material looks like, for the formats that hold
/// materials (OBJ's material library, glTF).
struct MeshMaterial {
  std::string name;
  /// Red, green, blue and alpha (OBJ "Kd" and "d", glTF baseColorFactor).
  absl::optional<std::array<double, 4>> color;
  /// The texture of the colour (OBJ "map_Kd", glTF baseColorTexture).
  absl::optional<MaterialTexture> texture;
  /// An OBJ material's statements as read, "newmtl" aside; empty for a
  /// material from glTF.
  std::vector<MaterialStatement> statements;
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
  /// The materials the regions name, by name (an OBJ's material libraries).
  std::vector<MeshMaterial> materials;
  /// Every file the load read (absolute): the mesh, its material
  /// libraries, a glTF file's buffers and images. Nothing written beside an
  /// output may replace one.
  std::vector<std::string> input_files;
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
  /// The channel of that name; null when there is none.
  const AttributeChannel* channel(const std::string& name) const {
    for (const auto& c : channels) {
      if (c.name == name) {
        return &c;
      }
    }
    return nullptr;
  }
  /// The material of that name; null when there is none.
  const MeshMaterial* material(const std::string& name) const {
    for (const auto& m : materials) {
      if (m.name == name) {
        return &m;
      }
    }
    return nullptr;
  }
};

}  // namespace host
}  // namespace varnel
