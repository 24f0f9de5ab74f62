/*
 * Tests that vertex normals, texture coordinates, colours and materials survive being read from
 * one mesh format and written to another. One small table of vertices and triangles is spelled out
 * by a builder for each format, and write_pieces puts the result in a folder with the files it
 * names. A test then loads with load_mesh, saves with save_surface, loads or reads the output and
 * compares it with the table, matching vertices by position and turning values into the table's
 * terms first. The later tests use small files of their own for texture, name, transform and
 * colour rules. Paths are relative, so each test enters a scoped working directory before it
 * touches a file.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include <absl/strings/escaping.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "gltf/gltf_document.h"
#include "gltf/placed_scene.h"
#include "host_test_files.h"
#include "mesh_files.h"
#include "mesh_format.h"

namespace varnel {
namespace host {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using Position = std::array<double, 3>;

// Makes the parent folders first, since a stream creates none; a bare name such as "pieces.obj"
// has an empty parent, for which "." stands in. Binary mode keeps GLB and image bytes as given. A
// failed ASSERT leaves only this helper, so the calling test still goes on.
void write_file(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path().empty()
                             ? fs::path(".")
                             : fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// The sources argument of save_surface for a surface saved as it was loaded: entry v is v, one
// entry per vertex, so seven vertices give 0 to 6.
std::vector<index_t> identity(const LoadedMesh& mesh) {
  std::vector<index_t> all(mesh.surface->nb_vertices());
  std::iota(all.begin(), all.end(), 0);
  return all;
}

// two pieces, each a region with a material of its own: a square in "red"
// and a triangle in "tex", which is textured; every vertex at a position of
// its own with a normal, texture coordinates (v up from the image's bottom)
// and a byte colour. Every value but the colours is one that 32-bit floats
// hold exactly
struct PieceVertex {
  // No two vertices share a position, and the coordinates are exact as 32-bit floats. The round
  // trip relies on both, as it finds a vertex again by looking up its exact position.
  Position point;
  // Unit long, as 0.6 * 0.6 + 0.8 * 0.8 = 1, so a writer or reader that normalizes leaves it the
  // same within the tolerance.
  Position normal;
  std::array<double, 2> uv;
  // From 0 to 255 and without alpha; the builders for OBJ and glTF divide by 255, those for PLY
  // and OFF write the bytes.
  std::array<int, 3> color;
};
// Entries 0 to 3 are the square's corners and 4 to 6 the triangle's, so no vertex belongs to two
// regions. The counts 7 and 3 are also spelled out in the PLY and OFF headers, in pieces_gltf and
// in the round trip's assertions; a change here must reach them all.
const PieceVertex kPieces[] = {
    {{{0, 0, 0}}, {{0, 0, 1}}, {{0, 0}}, {{255, 0, 0}}},
    {{{1, 0, 0}}, {{0, 0.6, 0.8}}, {{1, 0}}, {{0, 255, 0}}},
    {{{1, 1, 0}}, {{0.6, 0, 0.8}}, {{1, 1}}, {{0, 0, 255}}},
    {{{0, 1, 0}}, {{0, 0, 1}}, {{0, 1}}, {{10, 20, 30}}},
    {{{3, 0, 0}}, {{0, -0.8, 0.6}}, {{0.25, 0.5}}, {{128, 128, 128}}},
    {{{4, 0, 0}}, {{0, -0.8, 0.6}}, {{0.75, 0.5}}, {{0, 0, 0}}},
    {{{3, 1, 0.5}}, {{0, -0.8, 0.6}}, {{0.5, 1}}, {{255, 255, 255}}},
};
// Indices into kPieces from 0. The triangles of one material stand next to each other, which lets
// pieces_obj switch material just once between them.
const std::array<index_t, 3> kPieceTriangles[] = {
    {{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}};
// the square's two triangles are "red", the last is "tex"
bool in_square(index_t triangle) { return triangle < 2; }

// The shortest text that reads back as the same double. absl::StrAppend would keep six significant
// digits, turning 10 / 255 into 0.0392157. to_chars writes no terminator, so the length comes from
// the end pointer; the longest such text has 24 characters, which fits the buffer.
std::string text_of(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + 32, value).ptr);
}

// Positions, texture coordinates and normals are three lists of the same length and order, so one
// number serves a corner in all three. The library it names is not written here: the caller puts
// pieces.mtl beside it, or leaves it out to test a missing library.
std::string pieces_obj() {
  std::string text = "mtllib pieces.mtl\n";
  for (const auto& v : kPieces) {
    absl::StrAppend(&text, "v ", v.point[0], " ", v.point[1], " ", v.point[2]);
    for (const int c : v.color) {
      // The colour follows the position on the same line as fractions, so the first vertex reads
      // "v 0 0 0 1 0 0".
      absl::StrAppend(&text, " ", text_of(c / 255.));
    }
    text += "\n";
  }
  for (const auto& v : kPieces) {
    absl::StrAppend(&text, "vt ", v.uv[0], " ", v.uv[1], "\n");
  }
  for (const auto& v : kPieces) {
    absl::StrAppend(&text, "vn ", v.normal[0], " ", v.normal[1], " ",
                    v.normal[2], "\n");
  }
  for (index_t t = 0; t < 3; ++t) {
    // A group and a material hold until the next statement, so triangle 1 stays in "red" without
    // lines of its own.
    if (t == 0 || t == 2) {
      text += t == 0 ? "g square\nusemtl red\n" : "g triangle\nusemtl tex\n";
    }
    text += "f";
    for (const index_t c : kPieceTriangles[t]) {
      // OBJ counts from 1: triangle 0, 1, 2 becomes "f 1/1/1 2/2/2 3/3/3".
      absl::StrAppend(&text, " ", c + 1, "/", c + 1, "/", c + 1);
    }
    text += "\n";
  }
  return text;
}

// The columns of a vertex row must keep the order of the header's properties; the first row is "0
// 0 0 0 0 1 0 0 255 0 0", that is position, normal, texture coordinates and colour. Declaring the
// colours uchar is what makes them bytes.
std::string pieces_ply() {
  std::string text =
      "ply\nformat ascii 1.0\nelement vertex 7\nproperty float x\n"
      "property float y\nproperty float z\nproperty float nx\n"
      "property float ny\nproperty float nz\nproperty float s\n"
      "property float t\nproperty uchar red\nproperty uchar green\n"
      "property uchar blue\nelement face 3\n"
      "property list uchar int vertex_indices\nend_header\n";
  for (const auto& v : kPieces) {
    absl::StrAppend(&text, absl::StrJoin(v.point, " "), " ",
                    absl::StrJoin(v.normal, " "), " ", absl::StrJoin(v.uv, " "),
                    " ", absl::StrJoin(v.color, " "), "\n");
  }
  for (const auto& t : kPieceTriangles) {
    absl::StrAppend(&text, "3 ", absl::StrJoin(t, " "), "\n");
  }
  return text;
}

// normals, colours (bytes) and texture coordinates after each position
std::string pieces_off() {
  // The keyword's letters name texture coordinates, colours and normals, while the columns come
  // the other way round: normal, colour, texture coordinates. The counts are vertices, faces and
  // edges, the last left at 0.
  std::string text = "STCNOFF\n7 3 0\n";
  for (const auto& v : kPieces) {
    absl::StrAppend(
        &text, absl::StrJoin(v.point, " "), " ", absl::StrJoin(v.normal, " "),
        " ", absl::StrJoin(v.color, " "), " ", absl::StrJoin(v.uv, " "), "\n");
  }
  for (const auto& t : kPieceTriangles) {
    absl::StrAppend(&text, "3 ", absl::StrJoin(t, " "), "\n");
  }
  return text;
}

// STL has no shared corners, so the three triangles take nine vertex lines for seven distinct
// positions. The facet normals are zero, which leaves the order of the corners as the only sign of
// which way a triangle faces.
std::string pieces_stl() {
  std::string text = "solid pieces\n";
  for (const auto& t : kPieceTriangles) {
    text += " facet normal 0 0 0\n  outer loop\n";
    for (const index_t c : t) {
      absl::StrAppend(&text, "   vertex ", absl::StrJoin(kPieces[c].point, " "),
                      "\n");
    }
    text += "  endloop\n endfacet\n";
  }
  return text + "endsolid pieces\n";
}

// one mesh of two primitives; glTF's v runs down from the image's top. The
// texture is a file beside it, or the image is inside it (`embedded`)
GltfFile pieces_gltf(bool embedded) {
  GltfFile gltf;
  nlohmann::json primitives = nlohmann::json::array();
  for (const bool square : {true, false}) {
    std::vector<double> points, normals, uvs, colors, indices;
    // Each primitive gets accessors of its own, so its indices start again at 0: the triangle 4,
    // 5, 6 is stored as 0, 1, 2 with first = 4.
    const index_t first = square ? 0 : 4;
    for (index_t v = first; v < (square ? 4 : 7); ++v) {
      const PieceVertex& p = kPieces[v];
      points.insert(points.end(), p.point.begin(), p.point.end());
      normals.insert(normals.end(), p.normal.begin(), p.normal.end());
      // The table's v runs up, so it is flipped here: (0, 0) is stored as (0, 1). channel_values
      // undoes this after a load.
      uvs.insert(uvs.end(), {p.uv[0], 1 - p.uv[1]});
      for (const int c : p.color) {
        colors.push_back(c / 255.);
      }
    }
    for (index_t t = 0; t < 3; ++t) {
      // Takes the square's two triangles in the first pass and the remaining one in the second.
      if (in_square(t) == square) {
        for (const index_t c : kPieceTriangles[t]) {
          indices.push_back(c - first);
        }
      }
    }
    primitives.push_back(
        {{"attributes",
          {{"POSITION", gltf.accessor(points, "VEC3", 3)},
           {"NORMAL", gltf.accessor(normals, "VEC3", 3)},
           {"TEXCOORD_0", gltf.accessor(uvs, "VEC2", 2)},
           {"COLOR_0", gltf.accessor(colors, "VEC3", 3)}}},
         {"indices", gltf.accessor(indices, "SCALAR", 1, true)},
         {"material", square ? 0 : 1}});
  }
  auto& json = gltf.json();
  json["meshes"] = {{{"name", "pieces"}, {"primitives", primitives}}};
  json["nodes"] = {{{"name", "pieces"}, {"mesh", 0}}};
  json["scenes"] = {{{"nodes", {0}}}};
  // The order matters: the primitives above name these by position, 0 for "red" and 1 for "tex".
  json["materials"] = {
      {{"name", "red"},
       {"pbrMetallicRoughness", {{"baseColorFactor", {1., 0., 0., 1.}}}}},
      {{"name", "tex"},
       {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  // The chain from "tex" to its image: texture index 0, whose source is image 0.
  json["textures"] = {{{"source", 0}}};
  // The plain name is relative to the glTF file's own folder, where write_pieces puts
  // maps/tex.png; the data URI needs no file at all.
  json["images"] = {{{"uri", embedded ? "data:image/png;base64," +
                                            absl::Base64Escape(one_pixel_png())
                                      : std::string("maps/tex.png")}}};
  return gltf;
}

// the pieces in `folder` as a file of the format; answers its path
std::string write_pieces(const FileFormat& format, const std::string& folder) {
  const std::string path = absl::StrCat(folder, "/pieces.", format.extension);
  // There is no default, so a format added to the table needs a case here; without one the tests
  // would be given the path of a file that was not written.
  switch (format.format) {
    case MeshFormat::obj:
      // Ka and Ns are there to show that an OBJ output keeps statements beyond colour and texture;
      // the library test compares the whole text.
      write_file(folder + "/pieces.mtl",
                 "newmtl red\nKa 0.1 0.1 0.1\nKd 1 0 0\nNs 10\n"
                 "newmtl tex\nKd 1 1 1\nmap_Kd maps/tex.png\n");
      write_file(path, pieces_obj());
      break;
    case MeshFormat::ply:
      write_file(path, pieces_ply());
      break;
    case MeshFormat::off:
      write_file(path, pieces_off());
      break;
    case MeshFormat::stl:
      write_file(path, pieces_stl());
      break;
    case MeshFormat::gltf:
      write_file(path, pieces_gltf(false).text());
      break;
    case MeshFormat::glb:
      write_file(path, pieces_gltf(true).glb());
      break;
    // The native file has no text builder here: the host's own save_surface writes it, from
    // positions and triangles alone.
    case MeshFormat::native: {
      std::vector<Point<3>> points;
      for (const auto& v : kPieces) {
        points.push_back(Point<3>{v.point});
      }
      save_surface(
          *fixtures::make_surface(points, std::vector<std::array<index_t, 3>>(
                                              std::begin(kPieceTriangles),
                                              std::end(kPieceTriangles))),
          path);
      break;
    }
  }
  // Written whatever the format, though only the OBJ library and the .gltf file name it.
  write_file(folder + "/maps/tex.png", one_pixel_png());
  return path;
}

// what a format holds of the pieces
struct Holds {
  // The round trip takes the logical and of two of these, input and output, to tell what must come
  // back.
  bool normal, texcoord, color, regions;
};
// Reads the flags from the host's own format table, so changing a format's flags there also
// changes what the round trip demands of it.
Holds holds(MeshFormat format) {
  const unsigned carries = file_format(format).carries;
  return {(carries & kCarriesNormal) != 0, (carries & kCarriesTexcoord) != 0,
          (carries & kCarriesColor) != 0, (carries & kCarriesRegions) != 0};
}

// the values of a vertex's channel in the pieces' terms: v up from the
// image's bottom, colours from 0 to 1
std::vector<double> channel_values(const LoadedMesh& mesh, index_t v,
                                   const AttributeChannel& channel) {
  // The values form one flat array, a record of stride numbers per vertex with the channels at
  // fixed offsets inside it. With a stride of 8 and an offset of 3, vertex 2's channel starts at 2
  // * 8 + 3 = 19.
  const std::size_t stride = mesh.attributes.stride();
  const double* values = mesh.attributes.values.data() + v * stride +
                         mesh.attributes.offset_of(channel.name);
  std::vector<double> result(values, values + channel.width);
  // Flipped only when the channel says its v starts at the top, so a file's (0, 1) from glTF
  // becomes the table's (0, 0).
  if (channel.name == "texcoord" && channel.v_from_top) {
    result[1] = 1 - result[1];
  }
  // Byte colours become fractions, 128 giving about 0.502, so that one expected value serves both
  // kinds.
  if (channel.bytes) {
    for (double& c : result) {
      c /= 255;
    }
  }
  return result;
}

// A name other than "normal" or "texcoord" is taken as the colour. Its fourth number is an opaque
// alpha: the caller compares as many numbers as the channel is wide, so a colour of three ignores
// it and one of four must have 1 there.
std::vector<double> expected_values(const PieceVertex& vertex,
                                    const std::string& channel) {
  if (channel == "normal") {
    return {vertex.normal.begin(), vertex.normal.end()};
  }
  if (channel == "texcoord") {
    return {vertex.uv.begin(), vertex.uv.end()};
  }
  return {vertex.color[0] / 255., vertex.color[1] / 255.,
          vertex.color[2] / 255., 1.};
}

// the pieces' materials as the mesh holds them, however its format does
std::vector<MeshMaterial> materials_of(const LoadedMesh& mesh) {
  // A mesh that carries a glTF document has its materials worked out from that; otherwise they are
  // in the attributes already. The warnings are collected only because the call takes them, and
  // are not checked.
  std::vector<std::string> warnings;
  return mesh.attributes.gltf ? gltf_materials(*mesh.attributes.gltf, warnings)
                              : mesh.attributes.materials;
}

// Call it only when both formats hold regions: it looks up a region for each triangle. Materials
// are found by name, so their order in the file does not matter.
void expect_pieces_materials(const LoadedMesh& mesh) {
  const std::vector<MeshMaterial> materials = materials_of(mesh);
  // A missing material is reported here and answered with null, so the block that would use it is
  // skipped and the other checks still run.
  const auto find = [&](const std::string& name) -> const MeshMaterial* {
    for (const auto& m : materials) {
      if (m.name == name) {
        return &m;
      }
    }
    ADD_FAILURE() << "no material " << name;
    return nullptr;
  };
  if (const MeshMaterial* red = find("red")) {
    ASSERT_TRUE(red->color);
    // Neither the library nor the glTF factor makes "red" transparent, so the alpha must be 1.
    EXPECT_EQ(*red->color, (std::array<double, 4>{{1., 0., 0., 1.}}));
    EXPECT_FALSE(red->texture);
  }
  if (const MeshMaterial* tex = find("tex")) {
    ASSERT_TRUE(tex->texture);
    // The image is either a file beside the mesh or bytes held in it, an empty file name meaning
    // the latter. Comparing the content covers both, and shows that a file name resolves from the
    // output's folder.
    const std::string bytes = tex->texture->file.empty()
                                  ? *tex->texture->bytes
                                  : fixtures::read_file(tex->texture->file);
    EXPECT_EQ(bytes, one_pixel_png());
  }
  // the square's triangles are red, the triangle's "tex"
  std::map<std::string, int> triangles;
  for (index_t t = 0; t < mesh.surface->nb_polygons(); ++t) {
    // The first corner decides the triangle's region, which is enough because no vertex is shared
    // between the two pieces.
    const index_t v = mesh.surface->polygon_vertices(t)[0];
    ++triangles[mesh.attributes.regions[mesh.attributes.vertex_regions[v]]
                    .material];
  }
  EXPECT_EQ(triangles, (std::map<std::string, int>{{"red", 2}, {"tex", 1}}));
}

// every format pair: what both ends hold comes back, read from the output;
// what the output cannot hold is gone from it. The output is written in
// another folder than the input, so files it names resolve from its own
TEST(AttributeRoundTrip, EveryFormatPairKeepsWhatBothEndsHold) {
  fixtures::ScopedWorkingDirectory directory;
  std::vector<std::string> gltf_written;
  for (const FileFormat& from : file_formats()) {
    const std::string input = write_pieces(from, "in");
    for (const FileFormat& to : file_formats()) {
      // A folder per input format keeps the outputs apart. Otherwise a pieces.obj and its library
      // from one input would be replaced by those from the next, and the checks for files left
      // behind would see only the last.
      const std::string output =
          absl::StrCat("out/", from.extension, "/pieces.", to.extension);
      SCOPED_TRACE(absl::StrCat(from.extension, " to ", to.extension));
      fs::create_directories(fs::path(output).parent_path());
      // The host chooses the mode for this pair of paths, with keep as the wish. When nothing was
      // kept, the branch below saves through the overload without attributes.
      const LoadedMesh loaded = load_mesh(
          input, attribute_mode_for(input, output, AttributeMode::keep));
      SaveReport report;
      if (loaded.attributes.has_any()) {
        save_surface(*loaded.surface, loaded.attributes, identity(loaded),
                     output, &report);
      } else {
        save_surface(*loaded.surface, output, &report);
      }
      // No pair may warn, not even one whose output format cannot hold all that the input does.
      EXPECT_THAT(report.warnings, testing::IsEmpty());
      if (to.format == MeshFormat::gltf || to.format == MeshFormat::glb) {
        gltf_written.push_back(output);
      }
      // Read with keep whatever the pair, so a channel that should be gone would show up.
      const LoadedMesh back = load_mesh(output, AttributeMode::keep);

      ASSERT_EQ(back.surface->nb_polygons(), 3u);
      // Writing and reading may number the vertices differently, so they are found by position.
      // Seven keys mean that all seven positions came back distinct.
      std::map<Position, index_t> at;
      for (index_t v = 0; v < back.surface->nb_vertices(); ++v) {
        at[back.surface->point(v).values()] = v;
      }
      ASSERT_EQ(at.size(), 7u);
      const Holds a = holds(from.format);
      const Holds b = holds(to.format);
      const std::map<std::string, bool> kept = {
          {"normal", a.normal && b.normal},
          {"texcoord", a.texcoord && b.texcoord},
          {"color", a.color && b.color}};
      for (const auto& channel : kept) {
        // Checked both ways: a channel must be there when both formats hold it and must be absent
        // otherwise.
        EXPECT_EQ(back.attributes.channel(channel.first) != nullptr,
                  channel.second)
            << channel.first;
      }
      for (const AttributeChannel& channel : back.attributes.channels) {
        for (const PieceVertex& vertex : kPieces) {
          // Must come before the lookup: operator[] on a missing position would add it with vertex
          // 0 and compare the wrong record.
          ASSERT_EQ(at.count(vertex.point), 1u);
          const std::vector<double> value =
              channel_values(back, at[vertex.point], channel);
          const std::vector<double> expected =
              expected_values(vertex, channel.name);
          for (std::size_t i = 0; i < value.size(); ++i) {
            // The tolerance leaves room for 32-bit floats: 0.6 comes back from one as about
            // 0.600000024.
            EXPECT_NEAR(value[i], expected[i], 1e-6)
                << channel.name << " " << i << " at " << vertex.point[0] << " "
                << vertex.point[1] << " " << vertex.point[2];
          }
        }
      }
      if (a.regions && b.regions) {
        expect_pieces_materials(back);
      }
      // the material library goes with an OBJ output, and only there
      const std::string library =
          absl::StrCat("out/", from.extension, "/pieces.mtl");
      if (to.format == MeshFormat::obj && a.regions) {
        EXPECT_THAT(report.files_beside, testing::Contains(library));
        // The leading newline demands that the statement starts a line of its own.
        EXPECT_THAT(fixtures::read_file(output),
                    HasSubstr("\nmtllib pieces.mtl\n"));
      } else if (to.format == MeshFormat::obj) {
        EXPECT_EQ(fixtures::read_file(output).find("mtllib"),
                  std::string::npos);
      }
    }
  }
  // nothing half-written left anywhere
  for (const auto& entry : fs::recursive_directory_iterator("out")) {
    EXPECT_FALSE(absl::EndsWith(entry.path().string(), ".tmp")) << entry.path();
  }
  expect_valid_gltf(gltf_written);
}

// an OBJ's library goes beside the output with every statement it had, its
// texture files named from the output's folder
TEST(AttributeRoundTrip,
     TheMaterialLibraryGoesBesideTheOutputItsTexturesResolving) {
  fixtures::ScopedWorkingDirectory directory;
  const FileFormat& obj = file_format(MeshFormat::obj);
  const std::string input = write_pieces(obj, "in");
  const LoadedMesh loaded = load_mesh(input, AttributeMode::keep);
  // Absolute paths of the OBJ and its library, in that order; the texture is not among them.
  EXPECT_THAT(loaded.attributes.input_files,
              ElementsAre(fs::absolute(input).string(),
                          fs::absolute("in/pieces.mtl").string()));
  fs::create_directories("elsewhere/deeper");
  SaveReport report;
  // The output lies two folders down, so the texture's name must climb twice: maps/tex.png as seen
  // from "in" becomes ../../in/maps/tex.png. The library takes the output's stem, small.obj giving
  // small.mtl.
  save_surface(*loaded.surface, loaded.attributes, identity(loaded),
               "elsewhere/deeper/small.obj", &report);
  EXPECT_THAT(report.files_beside, ElementsAre("elsewhere/deeper/small.mtl"));
  EXPECT_EQ(fixtures::read_file("elsewhere/deeper/small.mtl"),
            "# 2 materials\n\nnewmtl red\nKa 0.1 0.1 0.1\nKd 1 0 0\nNs 10\n\n"
            "newmtl tex\nKd 1 1 1\nmap_Kd ../../in/maps/tex.png\n");
  EXPECT_THAT(fixtures::read_file("elsewhere/deeper/small.obj"),
              HasSubstr("\nmtllib small.mtl\n"));

  // never over a file the input was read from: refused before anything is
  // written, the output's old content kept
  try {
    // "pieces.mtl" beside "in/pieces.OBJ" is the input's library
    save_surface(*loaded.surface, loaded.attributes, identity(loaded),
                 "in/pieces.OBJ");
    ADD_FAILURE() << "saved";
  } catch (const OutputError& error) {
    EXPECT_EQ(error.problem(),
              absl::StrCat("it would replace \"in/pieces.mtl\", which the "
                           "input was read from, by the file written beside "
                           "it; write the output under another name"));
  }
  // This needs a file system that tells upper from lower case; on one that does not, the name
  // would find the input in/pieces.obj.
  EXPECT_FALSE(fs::exists("in/pieces.OBJ"));
  // A library written by the host starts with "# 2 materials", so these ten characters show that
  // the input's own is still there.
  EXPECT_EQ(fixtures::read_file("in/pieces.mtl").substr(0, 10), "newmtl red");
  try {
    // The check on its own must refuse for the same reason, without a save being tried.
    check_savable(*loaded.surface, "in/pieces.OBJ", &loaded.attributes);
    ADD_FAILURE() << "found savable";
  } catch (const OutputError& error) {
    EXPECT_THAT(error.problem(), HasSubstr("it would replace"));
  }

  // a library that cannot be read is said, and not named by the output
  write_file("lost/pieces.obj", pieces_obj());
  LoadReport load;
  const LoadedMesh lost =
      load_mesh("lost/pieces.obj", AttributeMode::keep, &load);
  EXPECT_THAT(load.warnings,
              ElementsAre("line 1: material library \"pieces.mtl\" cannot be "
                          "read (No such file or directory): its materials "
                          "are left out"));
  // The report still holds small.mtl from the first save, so an empty list below also requires
  // that save_surface starts it afresh.
  save_surface(*lost.surface, lost.attributes, identity(lost), "lost/out.obj",
               &report);
  EXPECT_THAT(report.files_beside, testing::IsEmpty());
  const std::string text = fixtures::read_file("lost/out.obj");
  EXPECT_EQ(text.find("mtllib"), std::string::npos);
  // The material names survive without the library, as the OBJ itself gives them to its faces.
  EXPECT_THAT(text, HasSubstr("\nusemtl tex\n"));
}

// an OBJ's texture goes into glTF when glTF can hold it; otherwise the
// material keeps its colour and a warning says what was left out
TEST(AttributeRoundTrip, ATextureGltfCannotHoldIsLeftOutWithAWarning) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("pieces.obj", pieces_obj());
  // Each material fails in its own way: "red" names a file that exists but is neither PNG nor
  // JPEG, "tex" one that is not there.
  write_file("pieces.mtl",
             "newmtl red\nKd 1 0 0\nmap_Kd red.tga\n"
             "newmtl tex\nKd 0.5 0.5 0.5\nd 0.5\nmap_Kd missing.png\n");
  // The length is given because the content starts with a zero byte; built from the literal alone,
  // the string would be empty.
  write_file("red.tga", std::string("\0\0\x02\0\0\0\0\0", 8));
  const LoadedMesh loaded = load_mesh("pieces.obj", AttributeMode::keep);
  SaveReport report;
  save_surface(*loaded.surface, loaded.attributes, identity(loaded),
               "pieces.gltf", &report);
  EXPECT_THAT(
      report.warnings,
      ElementsAre(
          absl::StrCat("material \"red\": its texture \"",
                       fs::absolute("red.tga").string(),
                       "\" is not a PNG or JPEG image, which glTF holds: left "
                       "out"),
          absl::StrCat("material \"tex\": its texture \"",
                       fs::absolute("missing.png").string(),
                       "\" cannot be read (No such file or directory): left "
                       "out")));
  const auto json = nlohmann::json::parse(fixtures::read_file("pieces.gltf"));
  // The whole object is compared, so a reference left to the dropped texture would fail here. Kd 1
  // 0 0 becomes the factor with an alpha of 1.
  EXPECT_EQ(json["materials"][0]["pbrMetallicRoughness"],
            nlohmann::json({{"metallicFactor", 0},
                            {"baseColorFactor", {1., 0., 0., 1.}}}));
  // The "d 0.5" of the library makes the material transparent, which glTF needs told apart by this
  // mode.
  EXPECT_EQ(json["materials"][1]["alphaMode"], "BLEND");
  // Both textures were left out, so not even an empty list of images may remain.
  EXPECT_FALSE(json.contains("images"));
  expect_valid_gltf({"pieces.gltf"});
}

// glTF's JSON is UTF-8: an OBJ name that is not is read as Latin-1, as old
// exporters wrote it; OBJ keeps the bytes as they were
TEST(AttributeRoundTrip, NamesThatAreNotUtf8GoIntoGltfAsLatin1) {
  fixtures::ScopedWorkingDirectory directory;
  // The byte e6 stands alone before a newline or a "k", which UTF-8 does not allow. In Latin-1 it
  // is the character U+00E6, which the JSON must hold.
  write_file("roof.obj",
             "v 0 0 0\nv 1 0 0\nv 0 1 0\ng tag\xe6\nusemtl Terraind\xe6k\n"
             "f 1 2 3\n");
  const LoadedMesh loaded = load_mesh("roof.obj", AttributeMode::keep);
  // Both outputs come from the same loaded mesh, so converting the names for glTF must not change
  // those the OBJ gets.
  for (const char* path : {"roof.gltf", "again.obj"}) {
    save_surface(*loaded.surface, loaded.attributes, identity(loaded), path);
  }
  const auto json = nlohmann::json::parse(fixtures::read_file("roof.gltf"));
  EXPECT_EQ(json["materials"][0]["name"], "Terraind\u00e6k");
  EXPECT_EQ(json["meshes"][0]["name"], "tag\u00e6");
  EXPECT_THAT(fixtures::read_file("again.obj"),
              HasSubstr("\ng tag\xe6\nusemtl Terraind\xe6k\n"));
  expect_valid_gltf({"roof.gltf"});
}

// a node that mirrors turns its triangles round; normals turn with the
// node, by its inverse transpose, unit long again
TEST(AttributeRoundTrip, APlacedSceneKeepsItsTrianglesFacingOut) {
  fixtures::ScopedWorkingDirectory directory;
  GltfFile gltf;
  // One triangle without indices, so its corners are taken in order; it faces up z and its normal
  // leans that way too, which gives the sign test below a clear answer.
  const int points = gltf.accessor({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const int normals =
      gltf.accessor({0, 0.6, 0.8, 0, 0.6, 0.8, 0, 0.6, 0.8}, "VEC3", 3);
  auto& json = gltf.json();
  json["meshes"] = {
      {{"primitives",
        {{{"attributes", {{"POSITION", points}, {"NORMAL", normals}}}}}}}};
  // as it is; mirrored in x; stretched 2 in y and turned a quarter about z
  json["nodes"] = {{{"mesh", 0}},
                   {{"mesh", 0}, {"scale", {-1., 1., 1.}}},
                   {{"mesh", 0},
                    {"rotation", {0., 0., std::sqrt(0.5), std::sqrt(0.5)}},
                    {"scale", {1., 2., 1.}},
                    {"translation", {0., 0., 5.}}}};
  json["scenes"] = {{{"nodes", {0, 1, 2}}}};
  write_file("turns.gltf", gltf.text());
  const LoadedMesh scene = load_mesh("turns.gltf", AttributeMode::keep);
  // PLY has no nodes, so the transforms must be worked into the positions and normals themselves.
  save_surface(*scene.surface, scene.attributes, identity(scene), "turns.ply");
  const LoadedMesh placed = load_mesh("turns.ply", AttributeMode::keep);
  ASSERT_EQ(placed.surface->nb_polygons(), 3u);
  const std::size_t stride = placed.attributes.stride();
  // by node: as it is, mirrored (a corner at negative x), turned (at z 5)
  std::map<std::string, Position> normal_of;
  for (index_t t = 0; t < 3; ++t) {
    const auto& c = placed.surface->polygon_vertices(t);
    const Position a = placed.surface->point(c[0]).values();
    const Position b = placed.surface->point(c[1]).values();
    const Position d = placed.surface->point(c[2]).values();
    // The cross product of the edges a to b and a to d, which points to the side from which the
    // corners run anticlockwise. For the mirrored node the corners (0, 0), (-1, 0), (0, 1) would
    // give z = -1; only with two of them swapped does it agree with the stored normal.
    const Position face = {
        {(b[1] - a[1]) * (d[2] - a[2]) - (b[2] - a[2]) * (d[1] - a[1]),
         (b[2] - a[2]) * (d[0] - a[0]) - (b[0] - a[0]) * (d[2] - a[2]),
         (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0])}};
    const double* n = placed.attributes.values.data() + c[0] * stride +
                      placed.attributes.offset_of("normal");
    // the winding's normal and the stored one agree
    EXPECT_GT(face[0] * n[0] + face[1] * n[1] + face[2] * n[2], 0.)
        << "triangle " << t;
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1., 1e-6);
    // The z test must come first, as the turned triangle has a negative x too: (0, 1, 0) is
    // stretched to (0, 2, 0) and turned to (-2, 0, 0), then lifted to z 5.
    const std::string node = a[2] == 5                          ? "turned"
                             : std::min({a[0], b[0], d[0]}) < 0 ? "mirrored"
                                                                : "as is";
    normal_of[node] = Position{{n[0], n[1], n[2]}};
  }
  // x mirrored: the normal has no x to turn; stretched 2 in y then turned:
  // (0, 0.6 / 2, 0.8) turned a quarter about z, unit long
  const double length = std::sqrt(0.3 * 0.3 + 0.8 * 0.8);
  // Three names mean that each node was recognized once; two triangles under one name would leave
  // fewer.
  ASSERT_EQ(normal_of.size(), 3u);
  // For the turned node (0, 0.3, 0.8) becomes (-0.3, 0, 0.8), whose length is about 0.854, so the
  // unit normal is about (-0.351, 0, 0.936).
  const std::map<std::string, Position> expected = {
      {"as is", {{0, 0.6, 0.8}}},
      {"mirrored", {{0, 0.6, 0.8}}},
      {"turned", {{-0.3 / length, 0, 0.8 / length}}}};
  for (const auto& node : expected) {
    for (int c = 0; c < 3; ++c) {
      // PLY holds normals as floats
      EXPECT_NEAR(normal_of[node.first][c], node.second[c], 1e-7)
          << node.first << " " << c;
    }
  }
}

// colours: OBJ's "v x y z r g b", and OFF's as bytes or numbers from 0 to 1
TEST(AttributeRoundTrip, VertexColoursAreReadFromObjAndOff) {
  fixtures::ScopedWorkingDirectory directory;
  struct Case {
    const char* name;
    const char* path;
    std::string content;
    // Whether the channel must keep whole numbers up to 255 as they were read, rather than
    // fractions.
    bool bytes;
    // Vertex after vertex in file order: nine numbers mean three per vertex, twelve mean an alpha
    // as well.
    std::vector<double> colors;  // of the three vertices
  };
  // The edge cases are in the contents. A single fourth number on an OBJ line is a weight, so that
  // vertex gets 0, 0, 0 when others have colours. The three 9s after the OFF face must not reach
  // the vertices. In the last file "1 1 1" counts as fractions because other vertices have 0.9.
  const Case cases[] = {
      {"obj colours",
       "c.obj",
       "v 0 0 0 1 0 0\nv 1 0 0 0 0.5 0\nv 0 1 0 0 0 1\nf 1 2 3\n",
       false,
       {1, 0, 0, 0, 0.5, 0, 0, 0, 1}},
      {"obj with weights, then colours",
       "w.obj",
       "v 0 0 0 1\nv 1 0 0 0.25 0.5 0.75\nv 0 1 0 1 1 1\nf 1 2 3\n",
       false,
       {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}},
      {"off bytes with alpha",
       "b.off",
       "COFF\n3 1 0\n0 0 0 192 192 192 255\n1 0 0 0 0 0 255\n"
       "0 1 0 255 0 0 128\n3 0 1 2 9 9 9\n",
       true,
       {192, 192, 192, 255, 0, 0, 0, 255, 255, 0, 0, 128}},
      {"off numbers",
       "n.off",
       "COFF\n3 1 0\n0 0 0 0.9 0 0\n1 0 0 0 0 0.9\n0 1 0 1 1 1\n3 0 1 2\n",
       false,
       {0.9, 0, 0, 0, 0, 0.9, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.path, c.content);
    const LoadedMesh mesh = load_mesh(c.path, AttributeMode::keep);
    const AttributeChannel* color = mesh.attributes.channel("color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->bytes, c.bytes);
    // Compared without a tolerance and as a whole, so any further channel would fail too.
    ASSERT_EQ(mesh.attributes.values, c.colors);
    // dropped, they weld nothing apart
    EXPECT_FALSE(load_mesh(c.path, AttributeMode::drop).attributes.has_any());
  }
  // a colour count that changes is refused on one line
  write_file("bad.off",
             "COFF\n3 1 0\n0 0 0 1 0 0\n1 0 0 0 1 0 1\n0 1 0 0 0 1\n"
             "3 0 1 2\n");
  try {
    load_mesh("bad.off", AttributeMode::keep);
    ADD_FAILURE() << "read";
  } catch (const InputError& error) {
    EXPECT_EQ(error.problem(),
              "line 4: vertex 1 has 4 colour values, not 3 as before");
  }
}

// what OFF writes: the keyword naming what follows each position, colours
// as bytes when they were, numbers from 0 to 1 written so
TEST(AttributeRoundTrip, OffNamesWhatItsVertexLinesHold) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("in.ply", pieces_ply());
  const LoadedMesh loaded = load_mesh("in.ply", AttributeMode::keep);
  save_surface(*loaded.surface, loaded.attributes, identity(loaded), "out.off");
  const std::string text = fixtures::read_file("out.off");
  // The second row reads as position 1 0 0, normal 0 0.6 0.8, colour 0 255 0 and texture
  // coordinates 1 0. The normal must be written as 0.6, without the digits a 32-bit float would
  // add.
  EXPECT_THAT(text, testing::StartsWith("STCNOFF\n7 3 0\n0 0 0 0 0 1 255 0 0 "
                                        "0 0\n1 0 0 0 0.6 0.8 0 255 0 1 0\n"));
  write_file("in.obj", pieces_obj());
  const LoadedMesh floats = load_mesh("in.obj", AttributeMode::keep);
  // The OBJ's colours are fractions, so they must be written with a decimal point: a plain "1 0 0"
  // could be taken for bytes, nearly black instead of full red.
  save_surface(*floats.surface, floats.attributes, identity(floats), "f.off");
  EXPECT_THAT(fixtures::read_file("f.off"),
              HasSubstr("\n0 0 0 0 0 1 1.0 0.0 0.0 0 0\n"));
}

}  // namespace
}  // namespace host
}  // namespace varnel
