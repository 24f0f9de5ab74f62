/*
 * Encodes surface arrays as STL, glTF or GLB, returning the whole file as a string. When the
 * attributes carry a glTF document, the two glTF encoders pass it with the arrays to
 * encode_gltf_document. Otherwise the arrays become a small assimp scene, which assimp exports to
 * memory. STL and GLB must come out as a single blob, while a glTF export gives a json and a
 * buffer that are merged into one text. STL takes the assimp route even when a document is
 * present.
 */
#include <cstdint>
#include <memory>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_replace.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/Exporter.hpp>

#include "file_problem.h"
#include "gltf_document.h"
#include "mesh_writers.h"

namespace varnel {
namespace host {
namespace {

// what the glTF exporter calls its buffer when it writes to memory
constexpr absl::string_view kBlobBufferUri = "\"$blobfile.bin\"";

// one mesh of 32-bit float points under the root node; the scene frees it
std::unique_ptr<aiScene> make_scene(const SurfaceArrays& arrays) {
  // aiScene's destructor releases what it points to with delete and delete[], so each part has to
  // be allocated with the matching new; memory owned by a container would be freed twice.
  auto scene = std::make_unique<aiScene>();
  scene->mRootNode = new aiNode("surface");
  scene->mRootNode->mNumMeshes = 1;
  scene->mRootNode->mMeshes = new unsigned[1]{0};
  // The mesh refers to material 0, so one default material has to exist.
  scene->mNumMaterials = 1;
  scene->mMaterials = new aiMaterial* [1] { new aiMaterial };
  scene->mNumMeshes = 1;
  scene->mMeshes = new aiMesh* [1] { new aiMesh };
  aiMesh& mesh = *scene->mMeshes[0];
  mesh.mName = "surface";
  mesh.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  mesh.mMaterialIndex = 0;
  mesh.mVertices = new aiVector3D[arrays.points.size()];
  mesh.mNumVertices = static_cast<unsigned>(arrays.points.size());
  for (std::size_t v = 0; v < arrays.points.size(); ++v) {
    const auto& p = arrays.points[v];
    mesh.mVertices[v] =
        aiVector3D(static_cast<float>(p[0]), static_cast<float>(p[1]),
                   static_cast<float>(p[2]));
  }
  mesh.mFaces = new aiFace[arrays.triangles.size()];
  mesh.mNumFaces = static_cast<unsigned>(arrays.triangles.size());
  for (std::size_t t = 0; t < arrays.triangles.size(); ++t) {
    aiFace& face = mesh.mFaces[t];
    // Owned by the face, whose destructor frees it with delete[].
    face.mIndices = new unsigned[3];
    face.mNumIndices = 3;
    for (int c = 0; c < 3; ++c) {
      face.mIndices[c] = arrays.triangles[t][c];
    }
  }
  return scene;
}

// Standard base64 with padding: "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==". Empty
// input gives empty text.
std::string base64(absl::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Going through unsigned char keeps a byte of 128 or more from being sign-extended over the
    // other bits.
    const std::uint32_t n =
        std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
        std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
        static_cast<unsigned char>(bytes[i + 2]);
    text += kDigits[n >> 18];
    text += kDigits[(n >> 12) & 63];
    text += kDigits[(n >> 6) & 63];
    text += kDigits[n & 63];
  }
  // One or two bytes are left. The missing ones count as zero bits, and '=' stands for each digit
  // that carries no data.
  if (i < bytes.size()) {
    std::uint32_t n = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) {
      n |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    }
    text += kDigits[n >> 18];
    text += kDigits[(n >> 12) & 63];
    text += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

// A view without a copy, valid only while the blob lives.
absl::string_view content_of(const aiExportDataBlob& blob) {
  return absl::string_view(static_cast<const char*>(blob.data), blob.size);
}

// the json refers to the buffer by a file name that exists only in memory;
// embedding it keeps the file whole on its own and renamed in one step
std::string embed_buffer(const aiExportDataBlob& json) {
  // The blobs form a linked list; exactly two are accepted, the json first and its buffer second.
  if (json.next == nullptr || json.next->next != nullptr) {
    fail("the glTF exporter did not write one json and one buffer");
  }
  std::string text(content_of(json));
  const std::size_t at =
      text.find(kBlobBufferUri.data(), 0, kBlobBufferUri.size());
  // The name must occur exactly once; with a second match it would be unclear which one is the
  // buffer's uri.
  if (at == std::string::npos ||
      text.find(kBlobBufferUri.data(), at + 1, kBlobBufferUri.size()) !=
          std::string::npos) {
    fail("the glTF exporter did not name its buffer as expected");
  }
  // The searched name includes its quotes, so the replacement brings its own.
  text.replace(at, kBlobBufferUri.size(),
               absl::StrCat("\"data:application/octet-stream;base64,",
                            base64(content_of(*json.next)), "\""));
  return text;
}

// assimp's export of the arrays under the exporter's id: one file or, with
// `embed`, a glTF json with its buffer put inside it
std::string export_with_assimp(const SurfaceArrays& arrays, const char* id,
                               bool embed) {
  const auto scene = make_scene(arrays);
  Assimp::Exporter exporter;
  // The exporter keeps ownership of the blob and frees it when destroyed, so both return paths
  // copy the bytes into a string first.
  const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), id, 0);
  if (blob == nullptr) {
    fail("the exporter failed: ", exporter.GetErrorString());
  }
  if (embed) {
    return embed_buffer(*blob);
  }
  if (blob->next != nullptr) {
    fail("the exporter wrote more than one file");
  }
  return std::string(content_of(*blob));
}

// Null both when there are no attributes and when they hold no glTF document.
const GltfDocument* scene_of(const SurfaceArrays& arrays) {
  return arrays.attributes != nullptr ? arrays.attributes->gltf.get() : nullptr;
}

}  // namespace

std::string encode_stl(const SurfaceArrays& arrays) {
  return export_with_assimp(arrays, "stlb", false);
}

std::string encode_gltf(const SurfaceArrays& arrays) {
  if (const GltfDocument* scene = scene_of(arrays)) {
    return encode_gltf_document(*scene, arrays, false);
  }
  return export_with_assimp(arrays, "gltf2", true);
}

std::string encode_glb(const SurfaceArrays& arrays) {
  if (const GltfDocument* scene = scene_of(arrays)) {
    return encode_gltf_document(*scene, arrays, true);
  }
  return export_with_assimp(arrays, "glb2", false);
}

}  // namespace host
}  // namespace varnel
