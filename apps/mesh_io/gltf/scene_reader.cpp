#include <cmath>
#include <mutex>
#include <string>

#include <absl/container/inlined_vector.h>
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_replace.h>
#include <absl/strings/strip.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>

#include "files/file_problem.h"
#include "files/input_file.h"
#include "gltf/gltf_scene_check.h"
#include "mesh_files.h"
#include "mesh_readers.h"

namespace varnel {
namespace host {

namespace {

// assimp only warns when it drops faces whose indices are out of range;
// its log is the one place that says so. The log is global: one read at a
// time, each with its own listener
class WarningListener : public Assimp::LogStream {
 public:
  WarningListener() {
    created_logger_ = Assimp::DefaultLogger::isNullLogger();
    if (created_logger_) {
      // no default streams: nothing goes to a file or the console
      Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
    }
    Assimp::DefaultLogger::get()->attachStream(
        this, Assimp::Logger::Warn | Assimp::Logger::Err);
  }
  ~WarningListener() override {
    Assimp::DefaultLogger::get()->detachStream(
        this, Assimp::Logger::Warn | Assimp::Logger::Err);
    if (created_logger_) {
      Assimp::DefaultLogger::kill();
    }
  }
  WarningListener(const WarningListener&) = delete;
  WarningListener& operator=(const WarningListener&) = delete;

  void write(const char* message) override {
    // "Warn,  T0: text\n": keep the text
    absl::string_view text = message;
    const std::size_t colon = text.find(": ");
    if (colon != absl::string_view::npos) {
      text.remove_prefix(colon + 2);
    }
    text = absl::StripAsciiWhitespace(text);
    const std::string lower = absl::AsciiStrToLower(text);
    if (first_index_problem_.empty() &&
        (absl::StrContains(lower, "out-of-range") ||
         absl::StrContains(lower, "out of range"))) {
      first_index_problem_ = std::string(text);
    }
  }

  const std::string& index_problem() const { return first_index_problem_; }

 private:
  bool created_logger_ = false;
  std::string first_index_problem_;
};

std::string one_line(std::string text) {
  absl::StrReplaceAll({{"\r", " "}, {"\n", " "}}, &text);
  return text;
}

}  // namespace

RawMesh read_scene(const std::string& path) {
  // assimp hands a file its glTF reader refuses to whichever other reader
  // of its knows the content, and expands shared nodes and meshes without
  // bound: only checked glTF reaches it
  check_gltf_file(read_input_file(path),
                  format_from_path(path) == MeshFormat::glb);
  static std::mutex one_at_a_time;
  const std::lock_guard<std::mutex> lock(one_at_a_time);
  const WarningListener listener;
  Assimp::Importer importer;
  // everything but the positions goes before any other step, so vertices
  // that differed only by a normal or a texture coordinate become equal
  importer.SetPropertyInteger(
      AI_CONFIG_PP_RVC_FLAGS,
      aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS |
          aiComponent_COLORS | aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS |
          aiComponent_ANIMATIONS | aiComponent_TEXTURES | aiComponent_LIGHTS |
          aiComponent_CAMERAS | aiComponent_MATERIALS);
  const aiScene* scene = importer.ReadFile(
      path, aiProcess_ValidateDataStructure | aiProcess_RemoveComponent |
                aiProcess_PreTransformVertices | aiProcess_Triangulate);
  if (!listener.index_problem().empty()) {
    fail("a vertex index is out of range (", one_line(listener.index_problem()),
         ")");
  }
  if (scene == nullptr) {
    const std::string message = one_line(importer.GetErrorString());
    fail("cannot read it as glTF: ", absl::StripAsciiWhitespace(message).empty()
                                         ? "unknown error"
                                         : message);
  }
  RawMesh mesh;
  auto& points = mesh.points();
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& part = *scene->mMeshes[m];
    if (std::uint64_t{points.size()} + part.mNumVertices >= NO_ID) {
      fail("too many vertices");
    }
    const auto first = static_cast<index_t>(points.size());
    for (unsigned v = 0; v < part.mNumVertices; ++v) {
      const aiVector3D& p = part.mVertices[v];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        fail("mesh ", m, " vertex ", v, " has a non-finite coordinate (", p.x,
             " ", p.y, " ", p.z, ")");
      }
      points.push_back({{p.x, p.y, p.z}});
    }
    absl::InlinedVector<index_t, 4> corners;
    for (unsigned f = 0; f < part.mNumFaces; ++f) {
      const aiFace& face = part.mFaces[f];
      corners.clear();
      for (unsigned c = 0; c < face.mNumIndices; ++c) {
        if (face.mIndices[c] >= part.mNumVertices) {
          fail("mesh ", m, " face ", f, " has vertex index ", face.mIndices[c],
               ", out of range (", part.mNumVertices, " vertices)");
        }
        corners.push_back(first + face.mIndices[c]);
      }
      mesh.add_polygon(corners);  // points and lines are left out there
    }
  }
  return mesh;
}

}  // namespace host
}  // namespace varnel
