#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>
#include <nlohmann/json.hpp>

#include "gltf/gltf_document.h"
#include "mesh_writers.h"

// What the two glTF writers share: a scene read whole written back around
// the result (gltf_document_writer.cpp), and any other surface written as a
// new document (gltf_mesh_writer.cpp).

namespace varnel {
namespace host {

using GltfJson = nlohmann::ordered_json;

/// An accessor index not placed yet: the n-th new one is kNewAccessor + n.
constexpr std::int64_t kNewAccessor = std::int64_t{1} << 40;

/// An accessor to add, with its bytes.
struct NewAccessor {
  GltfJson accessor;  // without its buffer view
  std::string bytes;
  int target;  // of its buffer view
  /// Bytes from one element to the next when they are padded; 0: packed.
  int stride = 0;
};

/// Writes the triangles (indices into arrays.triangles) and their vertices
/// into `primitive`: new POSITION, index and attribute accessors (those of
/// `region.attributes` the arrays hold), numbered kNewAccessor + n in
/// `added`. Normals are written unit long, texture coordinates with v from
/// the top, byte colours as normalized bytes; with face normals each corner
/// is a vertex of its own.
void write_primitive(const PrimitiveRegion& region,
                     const std::vector<index_t>& triangles,
                     const SurfaceArrays& arrays, GltfJson& primitive,
                     std::vector<NewAccessor>& added);

/// The one buffer of a written document and its views.
class GltfBuffer {
 public:
  /// A view of the bytes, 4-byte aligned; answers its index.
  std::size_t add_view(const char* bytes, std::size_t size, GltfJson view);
  /// Gives each new accessor a view of its bytes and appends it.
  void place(std::vector<NewAccessor>& added, GltfJson& accessors);
  /// The image's bytes in a view: `image` gets its bufferView and
  /// mimeType, and loses its uri.
  void embed_image(GltfJson& image, absl::string_view bytes,
                   const std::string& mime_type);

  /// The document with the views and the buffer: a GLB file (`binary`) or
  /// glTF with the buffer embedded as a base64 data URI.
  std::string file(GltfJson json, bool binary);

 private:
  std::string bytes_;
  GltfJson views_ = GltfJson::array();
};

}  // namespace host
}  // namespace varnel
