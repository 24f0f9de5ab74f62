// Files made to hurt the importer: content of another format behind a glTF
// extension, node graphs that are not trees, hierarchies deep enough to
// exhaust the stack, instancing that multiplies a small file, and one OBJ
// face of millions of corners. Each gets a one-line error naming the file,
// or loads in a bounded run.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "mesh_files.h"
#include "platform/mesh/surface/surface_invariants.h"

namespace varnel {
namespace host {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

void write(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// a tetrahedron as float positions and 16-bit indices
std::string tetrahedron_buffer() {
  const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::uint16_t indices[] = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  return std::string(reinterpret_cast<const char*>(positions),
                     sizeof positions) +
         std::string(reinterpret_cast<const char*>(indices), sizeof indices);
}

// glTF JSON around the tetrahedron (mesh 0, buffer embedded) with the given
// nodes, scene 0 holding node 0; `nb_positions` is what the position
// accessor declares
std::string gltf(const std::string& nodes, const char* version = "2.0",
                 int nb_positions = 4) {
  return absl::StrCat(
      R"({"asset": {"version": ")", version,
      R"("}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)", nodes,
      R"(], "meshes": [{"primitives": [{"attributes": {"POSITION": 0},
      "indices": 1}]}], "buffers": [{"byteLength": 72, "uri":
      "data:application/octet-stream;base64,)",
      absl::Base64Escape(tetrahedron_buffer()),
      R"("}], "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
      {"buffer": 0, "byteOffset": 48, "byteLength": 24}], "accessors": [
      {"bufferView": 0, "componentType": 5126, "count": )",
      nb_positions, R"(, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 1]},
      {"bufferView": 1, "componentType": 5123, "count": 12,
      "type": "SCALAR"}]})");
}

// a glTF file that requires the compression extension, its positions
// compressed away as such a file has them
std::string compressed(const char* extension) {
  std::string file = gltf(R"({"mesh": 0})");
  file.insert(
      1, absl::StrCat(R"("extensionsRequired": [")", extension,
                      R"("], "extensionsUsed": [")", extension, R"("], )"));
  file.replace(file.find(R"({"bufferView": 0, )"), 18, "{");
  return file;
}

// nodes 0 .. n-1 in one chain, the mesh on the last
std::string chain(int nb_nodes) {
  std::vector<std::string> nodes;
  for (int n = 0; n + 1 < nb_nodes; ++n) {
    nodes.push_back(absl::StrCat(R"({"children": [)", n + 1, "]}"));
  }
  nodes.push_back(R"({"mesh": 0})");
  return absl::StrJoin(nodes, ", ");
}

// node 0 with `nb_children` children, each holding the mesh, moved apart
std::string instances(int nb_children) {
  std::vector<std::string> children;
  std::vector<std::string> nodes;
  for (int c = 1; c <= nb_children; ++c) {
    children.push_back(absl::StrCat(c));
    nodes.push_back(
        absl::StrCat(R"({"mesh": 0, "translation": [)", 2 * c, ", 0, 0]}"));
  }
  return absl::StrCat(R"({"children": [)", absl::StrJoin(children, ", "),
                      "]}, ", absl::StrJoin(nodes, ", "));
}

// the JSON in a GLB container of the given version
std::string glb(const std::string& json, std::uint32_t version = 2) {
  std::string padded = json + std::string((4 - json.size() % 4) % 4, ' ');
  const auto u32 = [](std::uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), 4);
  };
  return absl::StrCat(
      "glTF", u32(version), u32(static_cast<std::uint32_t>(20 + padded.size())),
      u32(static_cast<std::uint32_t>(padded.size())), "JSON", padded);
}

// one face whose corners go round 1000 vertices of a circle 2000 times
std::string obj_with_a_huge_face() {
  std::string text;
  for (int v = 0; v < 1000; ++v) {
    const double angle = 6.283185307179586 * v / 1000;
    absl::StrAppend(&text, "v ", std::cos(angle), " ", std::sin(angle), " 0\n");
  }
  text += "f";
  for (int c = 0; c < 2000000; ++c) {
    absl::StrAppend(&text, " ", 1 + c % 1000);
  }
  return text + "\n";
}

void expect_refusal(const std::string& file, AttributeMode mode,
                    const std::string& problem) {
  try {
    load_mesh(file, mode);
    ADD_FAILURE() << "loaded";
  } catch (const InputError& error) {
    EXPECT_THAT(error.what(),
                HasSubstr(absl::StrCat("cannot load \"", file, "\": ")));
    EXPECT_THAT(error.what(), HasSubstr(problem));
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
  }
}

TEST(HostileFiles, AreRefusedOnOneLineOrLoadBounded) {
  struct Case {
    const char* file;
    std::function<std::string()> content;
    // empty when the file loads, with that many triangles
    const char* problem;
    index_t min_triangles;
    index_t max_triangles;
    // with attributes kept a glTF mesh is read once, not once per instance
    index_t max_kept_triangles = 0;  // 0: max_triangles
  };
  const Case cases[] = {
      // assimp would give these to its own PLY and STL readers
      {"ply.glb", [] { return "ply\nformat ascii 1.0\nelement vertex 3\n"; },
       "cannot read it as glTF: a GLB file starts with \"glTF\"", 0, 0},
      {"stl.gltf", [] { return "solid t\nfacet normal 0 0 1\nouter loop\n"; },
       "cannot read it as glTF: its JSON does not parse (at byte 1)", 0, 0},
      // assimp took the declared length and ran out of memory
      {"long_chunk.glb",
       [] {
         std::string file = glb(gltf(chain(1)));
         file.replace(12, 4, "\xff\xff\xff\x7f");
         return file;
       },
       "the GLB file has no JSON chunk", 0, 0},
      // assimp's base64 decoder leaked its buffer on this
      {"bad_base64.gltf",
       [] {
         std::string file = gltf(chain(1));
         const std::size_t data = file.find("base64,") + 7;
         file.replace(data + 8, 2, "\xc6\xbe");
         return file;
       },
       "buffer 0 has a data URI with a character that is not base64 at "
       "offset 8",
       0, 0},
      // and this, found by fuzzing
      {"bad_media_type.gltf",
       [] {
         std::string file = gltf(chain(1));
         file.insert(file.find("data:application") + 12, "{{{{");
         return file;
       },
       "buffer 0 has a data URI whose media type has a character that no "
       "media type has, at offset 12",
       0, 0},
      // crashed assimp, found by fuzzing too
      {"media_type_without_slash.gltf",
       [] {
         std::string file = gltf(chain(1));
         const std::size_t at = file.find("data:application/octet-stream");
         file.replace(at, 29, "data:irrmesh");
         return file;
       },
       "buffer 0 has a data URI whose media type is not type/subtype", 0, 0},
      // leaked in assimp, found by fuzzing
      {"data_uri_without_base64.gltf",
       [] {
         std::string file = gltf(chain(1));
         file.replace(file.find(";base64,"), 8, ",");
         return file;
       },
       "buffer 0 has a data URI that is not \"data:TYPE/SUBTYPE;base64,...\"",
       0, 0},
      {"long_media_type.gltf",
       [] {
         std::string file = gltf(chain(1));
         file.insert(file.find("octet-stream") + 12, std::string(100, 'x'));
         return file;
       },
       "buffer 0 has a data URI whose media type is longer than 64 characters",
       0, 0},
      {"version1.glb", [] { return glb(gltf(chain(1)), 1); },
       "GLB version 1, only version 2 is read", 0, 0},
      {"version1.gltf", [] { return gltf(chain(1), "1.0"); },
       "not glTF 2.0 (asset.version is \"1.0\")", 0, 0},
      {"cycle.gltf",
       [] {
         return gltf(R"({"children": [1]}, {"children": [0], "mesh": 0})");
       },
       "node 0 is its own ancestor", 0, 0},
      {"own_child.glb", [] { return glb(gltf(R"({"children": [0]})")); },
       "node 0 is its own ancestor", 0, 0},
      // each level doubles the instances: 2^40 copies of the mesh
      {"shared_children.gltf",
       [] {
         std::vector<std::string> nodes;
         for (int n = 0; n < 40; ++n) {
           nodes.push_back(absl::StrCat(R"({"mesh": 0, "children": [)", n + 1,
                                        ", ", n + 1, "]}"));
         }
         nodes.push_back(R"({"mesh": 0})");
         return gltf(absl::StrJoin(nodes, ", "));
       },
       "node 1 is a child of node 0 twice", 0, 0},
      {"two_parents.gltf",
       [] {
         return gltf(R"({"children": [1, 2]}, {"children": [3]},
                        {"children": [3]}, {"mesh": 0})");
       },
       "node 3 is a child of node 1 and of node 2", 0, 0},
      {"child_out_of_range.gltf", [] { return gltf(R"({"children": [7]})"); },
       "node 0 has child 7, out of range (1 nodes)", 0, 0},
      // assimp recurses once per level and ran out of stack
      {"deep.gltf", [] { return gltf(chain(100000)); },
       "the node hierarchy is deeper than 1000 levels", 0, 0},
      {"deep_within_bounds.gltf", [] { return gltf(chain(1000)); }, "", 4, 4},
      {"many_instances.gltf",
       [] { return gltf(instances(1000), "2.0", 100001); },
       "more than 100000000 vertices and indices once its nodes are "
       "instanced",
       0, 0},
      {"few_instances.gltf", [] { return gltf(instances(3)); }, "", 4, 12, 4},
      {"huge_face.obj", obj_with_a_huge_face, "", 1, 1999998},
      // compressed: the accessors have no bufferView of their own
      {"draco.gltf", [] { return compressed("KHR_draco_mesh_compression"); },
       "cannot read it as glTF: it requires the extension "
       "KHR_draco_mesh_compression (compressed meshes), which is not "
       "supported",
       0, 0},
      {"meshopt.glb", [] { return glb(compressed("EXT_meshopt_compression")); },
       "it requires the extension EXT_meshopt_compression (compressed "
       "meshes), which is not supported",
       0, 0},
      // used but not required: the uncompressed data is there
      {"optional_draco.gltf",
       [] {
         std::string file = gltf(chain(1));
         file.insert(1,
                     R"("extensionsUsed": ["KHR_draco_mesh_compression"], )");
         return file;
       },
       "", 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fixtures::ScopedWorkingDirectory directory;
    write(c.file, c.content());
    // both readers: positions alone, and the whole scene with attributes
    for (const AttributeMode mode :
         {AttributeMode::drop, AttributeMode::keep}) {
      SCOPED_TRACE(mode == AttributeMode::keep ? "keep" : "drop");
      if (*c.problem == '\0') {
        const auto surface = load_mesh(c.file, mode).surface;
        EXPECT_GE(surface->nb_polygons(), c.min_triangles);
        EXPECT_LE(surface->nb_polygons(),
                  mode == AttributeMode::keep && c.max_kept_triangles != 0
                      ? c.max_kept_triangles
                      : c.max_triangles);
        EXPECT_THAT(find_invariant_violations(*surface), IsEmpty());
        continue;
      }
      expect_refusal(c.file, mode, c.problem);
    }
  }
}

// the attribute data of a glTF file is read only where its buffer holds it
TEST(HostileFiles, AttributeDataBeyondItsBufferIsRefusedOnOneLine) {
  const auto with = [](const std::string& from, const std::string& to) {
    std::string file = gltf(chain(1));
    const std::size_t at = file.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return file.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string content;
    const char* problem;
  };
  const Case cases[] = {
      {"positions past the view", gltf(chain(1), "2.0", 5),
       "mesh 0 primitive 0 POSITION: accessor 0 of 5 elements reaches past "
       "the end of buffer view 0 (48 bytes)"},
      // the check counts positions and indices alone
      {"a huge count of normals",
       [&] {
         std::string file =
             with(R"("attributes": {"POSITION": 0})",
                  R"("attributes": {"POSITION": 0, "NORMAL": 2})");
         const std::string last = R"("type": "SCALAR"})";
         return file.insert(file.find(last) + last.size(),
                            R"(, {"bufferView": 0, "componentType": 5126,
                            "count": 2000000000, "type": "VEC3"})");
       }(),
       "mesh 0 primitive 0 NORMAL: accessor 2 of 2000000000 elements reaches "
       "past the end of buffer view 0 (48 bytes)"},
      {"indices past the view", with(R"("count": 12,)", R"("count": 13,)"),
       "mesh 0 primitive 0 indices: accessor 1 of 13 elements reaches past"},
      {"a view past the buffer",
       with(R"("byteOffset": 48, "byteLength": 24)",
            R"("byteOffset": 48, "byteLength": 240)"),
       "buffer view 1 reaches past the end of its buffer (48 + 240 bytes of "
       "72)"},
      {"normals of no accessor",
       with(R"("attributes": {"POSITION": 0})",
            R"("attributes": {"POSITION": 0, "NORMAL": 2})"),
       "NORMAL names accessor 2, out of range (2 accessors)"},
      {"indices of floats",
       with(R"("componentType": 5123, "count": 12)",
            R"("componentType": 5126, "count": 6)"),
       "mesh 0 primitive 0: its indices are not unsigned integers"},
      {"an index out of range",
       [] {
         std::string buffer = tetrahedron_buffer();
         buffer[48] = 9;  // the first index
         std::string file = gltf(chain(1));
         const std::size_t data = file.find("base64,") + 7;
         const std::size_t end = file.find('"', data);
         return file.replace(data, end - data, absl::Base64Escape(buffer));
       }(),
       "mesh 0 primitive 0 has vertex index 9, out of range (4 vertices)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScopedWorkingDirectory directory;
    write("hostile.gltf", c.content);
    expect_refusal("hostile.gltf", AttributeMode::keep, c.problem);
  }
}

}  // namespace
}  // namespace host
}  // namespace varnel
