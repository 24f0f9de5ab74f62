#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures.h"
#include "host_test_files.h"
#include "mesh_files.h"
#include "platform/mesh/surface/surface_generators.h"
#include "self_intersections.h"
#include "sources/source_vertices.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace host {
namespace {

namespace fs = std::filesystem;
using fixtures::Surface;
using testing::HasSubstr;
using Position = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

// the shortest text that reads back as the same double
std::string exact(double value) {
  // to_chars writes no terminating zero, so the string is cut at the end pointer it returns; 32
  // characters hold any double in its shortest form, which needs 24 at most.
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + 32, value).ptr);
}

// Returns void because ASSERT_TRUE may only be used in a function that does; a failed write ends
// this function and marks the test failed, but the caller goes on.
void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// the rounded box with a texture mapped around the z axis (its seam along
// x < 0, y = 0, from pole to pole), normals pointing away from the centre,
// and the flat top face apart from the rest (for two materials)
struct BoxCorner {
  index_t vertex;
  Position point;
  std::array<double, 2> uv;
  Position normal;
};
struct BoxTriangle {
  std::array<BoxCorner, 3> corners;
  bool on_top;
};
// Gives one entry per box triangle, in the box's order, with the corners copied out of the shared
// vertices. Its size is the triangle count that tests expect from the loader.
std::vector<BoxTriangle> textured_box(index_t resolution = 8) {
  const auto box = create_rounded_box(resolution, 0.3);
  std::vector<BoxTriangle> triangles;
  for (index_t t = 0; t < box->nb_polygons(); ++t) {
    const auto& c = box->polygon_vertices(t);
    BoxTriangle triangle;
    triangle.on_top = true;
    double low_u = 1;
    for (int i = 0; i < 3; ++i) {
      BoxCorner& corner = triangle.corners[i];
      const Position& p = box->point(c[i]).values();
      // The corner's distance from the centre turns its position into a unit normal. The texture v
      // below is an angle in radians: at z = 1 it is acos(1 / 1.8), about 0.98, and at z = 0 about
      // 1.57; the divisor keeps the argument of acos within its domain up to |z| = 1.8.
      const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      // u is 1 on the seam, and 0.5 at the poles
      corner = {
          c[i],
          p,
          {{std::atan2(p[1], p[0]) / (2 * kPi) + 0.5, std::acos(p[2] / 1.8)}},
          {{p[0] / length, p[1] / length, p[2] / length}}};
      low_u = std::min(low_u, corner.uv[0]);
      triangle.on_top = triangle.on_top && p[2] == 1.;
    }
    // the seam's vertices take u = 0 on the side of small u
    for (BoxCorner& corner : triangle.corners) {
      // This needs low_u of all three corners, hence the second loop. A triangle with u of 0.03, 1
      // and 1 gets 0 for both ones; with 0.97, 1 and 1 it stays as it is. A triangle of a pole at
      // 0.5 and two corners of larger u is not below 0.5 and also keeps its 1.
      if (low_u < 0.5 && corner.uv[0] == 1.) {
        corner.uv[0] = 0.;
      }
    }
    triangles.push_back(triangle);
  }
  return triangles;
}

// The cross product of two edges, following the corner order by the right-hand rule. Its length is
// twice the triangle's area rather than 1, so a caller that needs a unit normal divides by the
// length itself.
Position face_normal(const BoxTriangle& triangle) {
  const Position& a = triangle.corners[0].point;
  const Position& b = triangle.corners[1].point;
  const Position& c = triangle.corners[2].point;
  const Position e{{b[0] - a[0], b[1] - a[1], b[2] - a[2]}};
  const Position f{{c[0] - a[0], c[1] - a[1], c[2] - a[2]}};
  return {{e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2],
           e[0] * f[1] - e[1] * f[0]}};
}

// what an OBJ of the box carries
struct BoxObj {
  // Tests fill this by position: {false, true, false, true} means no texture, smooth normals, no
  // face normals and two materials. With smooth and face normals both on, box_obj would point the
  // corners at the smooth ones.
  bool texture = true;
  bool smooth_normals = true;
  bool face_normals = false;   // one per triangle instead
  bool two_materials = false;  // "top" on the flat top face, "sides" elsewhere
};

std::string numbers(absl::string_view keyword, const double* values, int n) {
  std::string line(keyword);
  for (int i = 0; i < n; ++i) {
    absl::StrAppend(&line, " ", exact(values[i]));
  }
  return line + "\n";
}

// the box as OBJ, every corner with "vt" and "vn" of its own, so that the
// reader's weld has the work to do
std::string box_obj(const BoxObj& options) {
  std::string text = options.two_materials ? "mtllib box.mtl\n" : "";
  // Faces are collected apart from the vertex data, so that each material's triangles come out in
  // one run under a single usemtl line.
  std::string top, sides;
  std::size_t nb_points = 0, nb_texcoords = 0, nb_normals = 0;
  for (const BoxTriangle& triangle : textured_box()) {
    std::string face = "f";
    if (options.face_normals) {
      // Written and counted before the corners, which all refer to this one normal: without
      // texture the first triangle becomes "f 1//1 2//1 3//1" and the second "f 4//2 5//2 6//2".
      text += numbers("vn", face_normal(triangle).data(), 3);
      ++nb_normals;
    }
    for (const BoxCorner& corner : triangle.corners) {
      text += numbers("v", corner.point.data(), 3);
      absl::StrAppend(&face, " ", ++nb_points);
      if (options.texture) {
        text += numbers("vt", corner.uv.data(), 2);
        absl::StrAppend(&face, "/", ++nb_texcoords);
      } else if (options.smooth_normals || options.face_normals) {
        // An empty texture slot keeps the normal in third place, as in "1//1"; without it the
        // reader would take the normal's index for a texture coordinate.
        face += "/";
      }
      if (options.smooth_normals) {
        text += numbers("vn", corner.normal.data(), 3);
        ++nb_normals;
      }
      if (options.smooth_normals || options.face_normals) {
        absl::StrAppend(&face, "/", nb_normals);
      }
    }
    (options.two_materials && triangle.on_top ? top : sides) += face + "\n";
  }
  if (options.two_materials) {
    // The sides come first, which makes them region 0 and the top region 1 for the tests.
    return absl::StrCat(text, "g box\nusemtl sides\n", sides, "usemtl top\n",
                        top);
  }
  return text + sides;
}

// the box as one glTF mesh: a primitive of every triangle, or with two
// materials one of the sides and one of the top, each corner a vertex of
// its own
void add_box_mesh(GltfFile& file, bool two_materials) {
  std::vector<double> points[2], normals[2], uvs[2], indices[2];
  for (const BoxTriangle& triangle : textured_box()) {
    const int part = two_materials && triangle.on_top ? 1 : 0;
    for (const BoxCorner& corner : triangle.corners) {
      // Taken before the corner's point is added: with 9 coordinates stored, three vertices exist
      // and the next one has index 3.
      indices[part].push_back(static_cast<double>(points[part].size() / 3));
      points[part].insert(points[part].end(), corner.point.begin(),
                          corner.point.end());
      normals[part].insert(normals[part].end(), corner.normal.begin(),
                           corner.normal.end());
      uvs[part].insert(uvs[part].end(), corner.uv.begin(), corner.uv.end());
    }
  }
  nlohmann::json mesh = {{"name", "box"},
                         {"primitives", nlohmann::json::array()}};
  for (int part = 0; part < (two_materials ? 2 : 1); ++part) {
    mesh["primitives"].push_back(
        {{"attributes",
          {{"POSITION", file.accessor(points[part], "VEC3", 3)},
           {"NORMAL", file.accessor(normals[part], "VEC3", 3)},
           {"TEXCOORD_0", file.accessor(uvs[part], "VEC2", 2)}}},
         {"indices", file.accessor(indices[part], "SCALAR", 1, true)},
         {"material", part}});
  }
  file.json()["meshes"].push_back(mesh);
  // Replaces whatever materials were there, so callers that add properties to a material do so
  // after this call. The order matches the part number, which each primitive uses as its material
  // index.
  file.json()["materials"] = {{{"name", "sides"}}, {{"name", "top"}}};
}

// loads with attributes, simplifies, saves with each vertex's attributes as
// the host does, and loads the result back
struct SimplifiedFile {
  LoadedMesh input;
  LoadReport input_report;
  LoadedMesh output;
  index_t nb_moved = 0;  // result vertices away from their source vertex
};
SimplifiedFile simplify_file(const std::string& input,
                             const std::string& output,
                             AttributeMode mode = AttributeMode::keep) {
  SimplifiedFile run;
  run.input = load_mesh(input, mode, &run.input_report);
  // simplify works in place, so it gets a copy and run.input stays whole for the comparison.
  // sources is made before it, while the surface still has the vertices that run.input.attributes
  // is indexed by.
  auto surface = fixtures::copy(*run.input.surface);
  const AttributeSources sources(*surface);
  EXPECT_TRUE(simplify(*surface));
  // resolve gives one input vertex for each result vertex, and the attributes are looked up
  // through that list, because their arrays still have the input's numbering.
  save_surface(*surface, run.input.attributes, sources.resolve(*surface),
               output);
  run.nb_moved = sources.nb_moved();
  run.output = load_mesh(output, mode);
  return run;
}

// a vertex with its attributes, comparable
using Record = std::pair<Position, std::vector<double>>;
Record record(const LoadedMesh& mesh, index_t v) {
  // values holds stride numbers for each vertex in a row: with a stride of 5, vertex 3 has entries
  // 15 to 19.
  const std::size_t stride = mesh.attributes.stride();
  const double* values = mesh.attributes.values.data() + v * stride;
  return {mesh.surface->point(v).values(),
          std::vector<double>(values, values + stride)};
}
std::set<Record> records(const LoadedMesh& mesh) {
  // Equal vertices fall together, and the comparison is exact, so a value changed in its last
  // digit counts as another record.
  std::set<Record> all;
  for (index_t v = 0; v < mesh.surface->nb_vertices(); ++v) {
    all.insert(record(mesh, v));
  }
  return all;
}

double area(const Surface& surface, index_t t) {
  const auto& c = surface.polygon_vertices(t);
  const auto& a = surface.point(c[0]).values();
  const auto& b = surface.point(c[1]).values();
  const auto& d = surface.point(c[2]).values();
  const Position e{{b[0] - a[0], b[1] - a[1], b[2] - a[2]}};
  const Position f{{d[0] - a[0], d[1] - a[1], d[2] - a[2]}};
  const Position n{{e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2],
                    e[0] * f[1] - e[1] * f[0]}};
  return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// a texture seam becomes a border: it stays where it was, whole, and every
// result vertex has the texture coordinate and normal of its input vertex
TEST(VertexAttributes, ATextureSeamIsKeptAndEveryVertexKeepsItsValues) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("box.obj", box_obj({}));
  GltfFile gltf;
  add_box_mesh(gltf, false);
  // The nesting of braces matters to the JSON library: the inner pair is a member, the next level
  // an object, the outermost an array. One level fewer would make "nodes" an object.
  gltf.json()["nodes"] = {{{"mesh", 0}}};
  write_file("box.gltf", gltf.text());
  for (const std::string format : {"obj", "gltf"}) {
    SCOPED_TRACE(format);
    const SimplifiedFile run =
        simplify_file("box." + format, "small." + format);
    EXPECT_GT(run.input_report.nb_seam_vertices, 0u);
    EXPECT_GT(run.nb_moved, 0u) << "no vertex took another one's values";
    EXPECT_LT(run.output.surface->nb_polygons(),
              run.input.surface->nb_polygons() / 2);
    const auto& attributes = run.output.attributes;
    ASSERT_EQ(attributes.channels.size(), 2u);
    // The offset must fall inside the stride before it may be used to index values.
    const std::size_t u_at = attributes.offset_of("texcoord");
    ASSERT_LT(u_at, attributes.stride());
    EXPECT_LT(attributes.offset_of("normal"), attributes.stride());

    const std::set<Record> input = records(run.input);
    const std::set<Record> output = records(run.output);
    for (const Record& r : output) {
      EXPECT_EQ(input.count(r), 1u)
          << "a vertex with values of no input vertex";
    }
    for (const Record& r : input) {
      // Leaves out the poles, where x is 0. A seam point has two records, one with u = 0 and one
      // with u = 1, and both must survive for the seam to stay whole.
      const bool on_seam = r.first[1] == 0 && r.first[0] < 0;
      if (on_seam) {
        EXPECT_EQ(output.count(r), 1u) << "a seam vertex is gone";
      }
    }
    // no triangle reaches across the seam: its u values stay close
    const Surface& result = *run.output.surface;
    for (index_t t = 0; t < result.nb_polygons(); ++t) {
      // Starts inverted, so that the first vertex sets both. A triangle joining u = 0.02 to u =
      // 0.98 would show a spread of 0.96.
      double low = 1, high = 0;
      for (const index_t v : result.polygon_vertices(t)) {
        const double u = attributes.values[v * attributes.stride() + u_at];
        low = std::min(low, u);
        high = std::max(high, u);
      }
      // 0.5 at most, from a pole (u = 0.5) to the seam
      EXPECT_LE(high - low, 0.5) << "triangle " << t << " crosses the seam";
    }
  }
}

// the regions keep their triangles, their names and the library line
TEST(VertexAttributes, TwoMaterialsKeepTheirTrianglesAndNames) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("box.obj", box_obj({false, true, false, true}));
  write_file("box.mtl", "newmtl sides\nKd 0.5 0.5 0.5\nnewmtl top\nKd 1 0 0\n");
  const SimplifiedFile run = simplify_file("box.obj", "small.obj");
  const std::string text = fixtures::read_file("small.obj");
  // the output's own library, beside it
  EXPECT_THAT(text, HasSubstr("\nmtllib small.mtl\n"));
  EXPECT_THAT(fixtures::read_file("small.mtl"),
              HasSubstr("\nnewmtl top\nKd 1 0 0\n"));
  EXPECT_THAT(text, HasSubstr("\ng box\nusemtl sides\nf "));
  EXPECT_THAT(text, HasSubstr("\nusemtl top\nf "));
  ASSERT_EQ(run.output.attributes.regions.size(), 2u);
  EXPECT_EQ(run.output.attributes.regions[1].material, "top");

  // the top keeps its area, on the flat face alone
  const auto top_area = [](const LoadedMesh& mesh) {
    double sum = 0;
    for (index_t t = 0; t < mesh.surface->nb_polygons(); ++t) {
      const auto& c = mesh.surface->polygon_vertices(t);
      if (mesh.attributes.vertex_regions[c[0]] == 1) {
        for (const index_t v : c) {
          EXPECT_EQ(mesh.surface->point(v).value(2), 1.);
        }
        sum += area(*mesh.surface, t);
      }
    }
    return sum;
  };
  EXPECT_NEAR(top_area(run.output), top_area(run.input), 1e-12);
  EXPECT_LT(run.output.surface->nb_polygons(),
            run.input.surface->nb_polygons() / 2);
}

// the two-material box shared by two nodes, with a camera and a texture
// whose image is `image`
GltfFile box_scene(const std::string& image) {
  GltfFile gltf;
  add_box_mesh(gltf, true);
  auto& json = gltf.json();
  json["images"] = {
      {{"uri", "data:image/png;base64," + absl::Base64Escape(image)}}};
  json["samplers"] = {{{"magFilter", 9728}, {"wrapS", 33071}}};
  json["textures"] = {{{"source", 0}, {"sampler", 0}}};
  // Entry 1 is the top's material, made by add_box_mesh, which therefore has to run first.
  json["materials"][1]["pbrMetallicRoughness"] = {
      {"baseColorTexture", {{"index", 0}}}, {"metallicFactor", 0.25}};
  json["cameras"] = {{{"type", "perspective"},
                      {"perspective", {{"yfov", 0.8}, {"znear", 0.1}}}}};
  // left and right both use mesh 0, and eye hangs below right as its child, so the scene lists
  // only nodes 0 and 1 as roots.
  json["nodes"] = {
      {{"name", "left"}, {"mesh", 0}, {"translation", {-3., 0., 0.}}},
      {{"name", "right"},
       {"mesh", 0},
       {"scale", {2., 2., 2.}},
       {"children", {2}}},
      {{"name", "eye"}, {"camera", 0}, {"translation", {0., 0., 9.}}}};
  json["scenes"] = {{{"nodes", {0, 1}}}};
  json["scene"] = 0;
  return gltf;
}

// the glTF of two nodes sharing the two-material box, with a camera and a
// texture, comes back with all of it: the mesh simplified once, still shared
// a curved floor and a wall standing on its middle line, in two materials
// that share the line's vertices, as CAD and game files hold them: the
// weld keeps the wall's copies apart, so they join the parts by position
TEST(VertexAttributes, APartStandingOnAnotherStaysOnItAndApartInEveryMode) {
  fixtures::ScopedWorkingDirectory directory;
  constexpr index_t n = 16;
  const auto floor_and_wall = fixtures::floor_and_wall(n, 0.03, 4., 4);
  // the wall's bottom row as the floor's own vertices
  const index_t wall = (n + 1) * (n + 1);
  const auto obj_index = [&](index_t v) {
    return v >= wall && v < wall + n + 1 ? n / 2 * (n + 1) + (v - wall) + 1
                                         : v + 1;
  };
  std::string obj = "mtllib parts.mtl\n";
  for (index_t v = 0; v < floor_and_wall->nb_vertices(); ++v) {
    const auto& p = floor_and_wall->point(v);
    absl::StrAppend(&obj, "v ", p.value(0), " ", p.value(1), " ", p.value(2),
                    "\n");
  }
  for (index_t t = 0; t < floor_and_wall->nb_polygons(); ++t) {
    if (t == 0 || t == 2 * n * n) {
      absl::StrAppend(&obj, "usemtl ", t == 0 ? "floor" : "wall", "\n");
    }
    const auto& c = floor_and_wall->polygon_vertices(t);
    absl::StrAppend(&obj, "f ", obj_index(c[0]), " ", obj_index(c[1]), " ",
                    obj_index(c[2]), "\n");
  }
  write_file("parts.obj", obj);
  write_file("parts.mtl", "newmtl floor\nKd 1 0 0\nnewmtl wall\nKd 0 0 1\n");
  for (const AttributeMode mode : {AttributeMode::keep, AttributeMode::drop}) {
    SCOPED_TRACE(mode == AttributeMode::keep ? "keep" : "drop");
    const SimplifiedFile run = simplify_file("parts.obj", "small.obj", mode);
    EXPECT_EQ(run.input_report.nb_joined_positions,
              mode == AttributeMode::keep ? n + 1 : 0u);
    const Surface& input = *run.input.surface;
    const Surface& output = *run.output.surface;
    ASSERT_EQ(checks::count_intersecting_pairs_by_position(input), 0u);
    ASSERT_EQ(checks::count_junction_sides_by_position(input), n);
    EXPECT_LT(output.nb_polygons(), input.nb_polygons());
    EXPECT_EQ(checks::count_intersecting_pairs_by_position(output), 0u);
    EXPECT_EQ(checks::count_junction_sides_by_position(output), n);
  }
}

TEST(VertexAttributes, AGltfSceneKeepsItsNodesMaterialsAndImages) {
  fixtures::ScopedWorkingDirectory directory;
  // not an image a viewer could show; its bytes must come back alike
  const std::string image("\x89PNG\r\n\x1a\n-not-decoded-\x00\xff", 23);
  GltfFile gltf = box_scene(image);
  const nlohmann::json input = gltf.json();
  write_file("scene.gltf", gltf.text());

  for (const std::string output : {"small.gltf", "small.glb"}) {
    SCOPED_TRACE(output);
    const SimplifiedFile run = simplify_file("scene.gltf", output);
    // each mesh once: the surface is the box, not two of them
    EXPECT_EQ(run.input.surface->nb_polygons(), textured_box().size());
    EXPECT_LT(run.output.surface->nb_polygons(),
              run.input.surface->nb_polygons() / 2);
    ASSERT_TRUE(run.output.attributes.gltf);

    std::string text = fixtures::read_file(output);
    if (output == "small.glb") {
      std::uint32_t length;
      std::memcpy(&length, text.data() + 12, 4);
      text = text.substr(20, length);
    }
    const auto written = nlohmann::json::parse(text);
    for (const char* kept :
         {"nodes", "scenes", "scene", "cameras", "samplers", "textures"}) {
      EXPECT_EQ(written[kept], input[kept]) << kept;
    }
    EXPECT_EQ(written["materials"][0]["name"], "sides");
    EXPECT_EQ(written["materials"][1]["pbrMetallicRoughness"],
              input["materials"][1]["pbrMetallicRoughness"]);
    ASSERT_EQ(written["meshes"].size(), 1u);
    const auto& primitives = written["meshes"][0]["primitives"];
    ASSERT_EQ(primitives.size(), 2u);
    index_t nb_triangles = 0;
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(primitives[p]["material"], p);
      EXPECT_EQ(primitives[p]["attributes"].size(), 3u);
      nb_triangles +=
          written["accessors"][primitives[p]["indices"].get<int>()]["count"]
              .get<index_t>() /
          3;
    }
    EXPECT_EQ(nb_triangles, run.output.surface->nb_polygons());
    // the image, now in the buffer, has the bytes it had
    const auto& view =
        written["bufferViews"][written["images"][0]["bufferView"].get<int>()];
    EXPECT_EQ(written["images"][0]["mimeType"], "image/png");
    std::string buffer;
    if (output == "small.glb") {
      std::uint32_t length;
      std::memcpy(&length, fixtures::read_file(output).data() + 12, 4);
      buffer = fixtures::read_file(output).substr(20 + length + 8);
    } else {
      const std::string uri = written["buffers"][0]["uri"];
      ASSERT_TRUE(absl::Base64Unescape(uri.substr(uri.find(',') + 1), &buffer));
    }
    EXPECT_EQ(buffer.substr(view.value("byteOffset", 0),
                            view["byteLength"].get<std::size_t>()),
              image);
  }
  // another format gets what a viewer shows: the box where each node
  // places it, each primitive a region of its node with its material, the
  // image the file held written beside
  const LoadedMesh scene = load_mesh("scene.gltf", AttributeMode::keep);
  std::vector<index_t> identity(scene.surface->nb_vertices());
  std::iota(identity.begin(), identity.end(), 0);
  fs::create_directory("placed");
  SaveReport saved;
  save_surface(*scene.surface, scene.attributes, identity, "placed/scene.obj",
               &saved);
  EXPECT_THAT(
      saved.files_beside,
      testing::ElementsAre("placed/scene.mtl", "placed/scene_image0.png"));
  const LoadedMesh placed = load_mesh("placed/scene.obj", AttributeMode::keep);
  EXPECT_EQ(placed.surface->nb_polygons(), 2 * scene.surface->nb_polygons());
  std::set<std::pair<std::string, std::string>> regions;
  for (const MeshRegion& region : placed.attributes.regions) {
    regions.emplace(region.group, region.material);
  }
  EXPECT_EQ(regions,
            (std::set<std::pair<std::string, std::string>>{{"left", "sides"},
                                                           {"left", "top"},
                                                           {"right", "sides"},
                                                           {"right", "top"}}));
  // the box spans -1 to 1: moved by -3, and scaled by 2
  double low = 0, high = 0;
  for (index_t v = 0; v < placed.surface->nb_vertices(); ++v) {
    low = std::min(low, placed.surface->point(v).value(0));
    high = std::max(high, placed.surface->point(v).value(0));
  }
  EXPECT_EQ(low, -4.);
  EXPECT_EQ(high, 2.);
  const MeshMaterial* top = placed.attributes.material("top");
  ASSERT_TRUE(top != nullptr && top->texture);
  EXPECT_EQ(top->texture->file, fs::absolute("placed/scene_image0.png"));
  EXPECT_EQ(fixtures::read_file(top->texture->file), image);
}

// sound geometry under broken material or texture properties is read; the
// properties are left out, each with a warning
TEST(VertexAttributes, MalformedMaterialPropertiesAreIgnoredWithAWarning) {
  fixtures::ScopedWorkingDirectory directory;
  GltfFile gltf;
  add_box_mesh(gltf, true);
  auto& json = gltf.json();
  json["nodes"] = {{{"mesh", 0}}};
  // The faults cover several kinds: an image that does not exist, a texture index past the single
  // texture, a colour and an alphaMode with unusable values, and a material number beyond the two
  // there are. roughnessFactor is sound and must outlive its neighbours.
  json["textures"] = {{{"source", 5}}};
  json["materials"][0]["pbrMetallicRoughness"] = {
      {"baseColorFactor", "red"},
      {"baseColorTexture", {{"index", 7}}},
      {"roughnessFactor", 0.5}};
  json["materials"][1]["alphaMode"] = "SOMETIMES";
  json["meshes"][0]["primitives"][1]["material"] = 9;
  write_file("broken.gltf", gltf.text());
  LoadReport report;
  const LoadedMesh mesh =
      load_mesh("broken.gltf", AttributeMode::keep, &report);
  EXPECT_EQ(mesh.surface->nb_polygons(), textured_box().size());
  // ElementsAre also fixes the order, with the own property of material 1 ahead of the nested ones
  // of material 0 and the primitive last; a loader that checks in another order makes this fail.
  EXPECT_THAT(
      report.warnings,
      testing::ElementsAre(
          "material 1: alphaMode is malformed (not OPAQUE, MASK or BLEND): "
          "ignored",
          "material 0 pbrMetallicRoughness: baseColorFactor is malformed (not "
          "4 numbers): ignored",
          "material 0 pbrMetallicRoughness: baseColorTexture is malformed "
          "(texture index 7, out of range (1 textures)): ignored",
          "texture 0: source is malformed (image 5 out of range (0 images)): "
          "ignored",
          "mesh 0 primitive 1: material 9 is out of range (2 materials): "
          "ignored"));
  // what was sound stays
  const std::vector<index_t> identity = [&] {
    std::vector<index_t> all(mesh.surface->nb_vertices());
    std::iota(all.begin(), all.end(), 0);
    return all;
  }();
  save_surface(*mesh.surface, mesh.attributes, identity, "fixed.gltf");
  const auto written = nlohmann::json::parse(fixtures::read_file("fixed.gltf"));
  // Compared as a whole object, so a broken property that slipped through would show up as an
  // extra member.
  EXPECT_EQ(written["materials"][0]["pbrMetallicRoughness"],
            nlohmann::json({{"roughnessFactor", 0.5}}));
  EXPECT_FALSE(written["meshes"][0]["primitives"][1].contains("material"));
}

// what cannot be carried is dropped with a warning, never silently: morph
// targets, and the animation channels that move their weights
TEST(VertexAttributes, MorphTargetsAndTheirAnimationsAreDroppedWithAWarning) {
  fixtures::ScopedWorkingDirectory directory;
  GltfFile gltf;
  add_box_mesh(gltf, false);
  auto& json = gltf.json();
  auto& primitive = json["meshes"][0]["primitives"][0];
  // The normals can serve as displacements because a target needs a VEC3 accessor with as many
  // elements as the base positions.
  primitive["targets"] = {{{"POSITION", primitive["attributes"]["NORMAL"]}}};
  json["meshes"][0]["weights"] = {0.5};
  // times is the input of both samplers: two key frames, at 0 and 1. The outputs differ in type,
  // which is what later tells them apart.
  const int times = gltf.accessor({0., 1.}, "SCALAR", 1);
  const int weights = gltf.accessor({0., 1.}, "SCALAR", 1);
  const int moves = gltf.accessor({0., 0., 0., 1., 0., 0.}, "VEC3", 3);
  json["nodes"] = {{{"name", "box"}, {"mesh", 0}}};
  // Channel 0 drives the weights and must go; channel 1 moves the node and must stay.
  json["animations"] = {
      {{"name", "swell and slide"},
       {"samplers",
        {{{"input", times}, {"output", weights}},
         {{"input", times}, {"output", moves}}}},
       {"channels",
        {{{"sampler", 0}, {"target", {{"node", 0}, {"path", "weights"}}}},
         {{"sampler", 1},
          {"target", {{"node", 0}, {"path", "translation"}}}}}}}};
  write_file("morph.gltf", gltf.text());
  LoadReport report;
  const LoadedMesh mesh = load_mesh("morph.gltf", AttributeMode::keep, &report);
  EXPECT_THAT(report.warnings,
              testing::ElementsAre(
                  "mesh 0 primitive 0: 1 morph target dropped",
                  "animation 0: 1 channel of morph target weights dropped"));
  std::vector<index_t> identity(mesh.surface->nb_vertices());
  std::iota(identity.begin(), identity.end(), 0);
  save_surface(*mesh.surface, mesh.attributes, identity, "kept.gltf");
  const auto written = nlohmann::json::parse(fixtures::read_file("kept.gltf"));
  EXPECT_FALSE(written["meshes"][0]["primitives"][0].contains("targets"));
  EXPECT_FALSE(written["meshes"][0].contains("weights"));
  const auto& animation = written["animations"][0];
  ASSERT_EQ(animation["channels"].size(), 1u);
  EXPECT_EQ(animation["channels"][0]["target"]["path"], "translation");
  // the sliding still reads its own key frames
  const auto& sampler =
      animation["samplers"][animation["channels"][0]["sampler"].get<int>()];
  // The sampler is found through the channel, so the check holds whether or not the samplers were
  // renumbered. VEC3 shows that it leads to the moves and not to the weights, which were SCALAR.
  EXPECT_EQ(written["accessors"][sampler["output"].get<int>()]["type"], "VEC3");
  EXPECT_EQ(written["accessors"][sampler["input"].get<int>()]["count"], 2);
}

// what the host writes as glTF passes the Khronos validator: a scene with
// a texture, face normals written anew, a morph target dropped; an OBJ with
// its materials and texture
TEST(VertexAttributes, WrittenGltfPassesTheKhronosValidator) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("scene.gltf", box_scene(one_pixel_png()).text());
  GltfFile flat;
  add_box_mesh(flat, false);
  // each corner its triangle's normal
  auto& normals = flat.json()["meshes"][0]["primitives"][0]["attributes"];
  std::vector<double> face_normals;
  for (const BoxTriangle& triangle : textured_box()) {
    Position n = face_normal(triangle);
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int corner = 0; corner < 3; ++corner) {
      for (const double c : n) {
        face_normals.push_back(c / length);
      }
    }
  }
  normals["NORMAL"] = flat.accessor(face_normals, "VEC3", 3);
  flat.json()["nodes"] = {{{"mesh", 0}}};
  write_file("flat.gltf", flat.text());
  std::vector<std::string> written;
  // and what other formats become: texture coordinates, smooth and face
  // normals, two materials
  write_file("box.obj", box_obj({true, true, false, true}));
  write_file("box.mtl",
             "newmtl sides\nKd 0.25 0.5 1\nd 0.5\nnewmtl top\n"
             "map_Kd pixel.png\n");
  write_file("pixel.png", one_pixel_png());
  write_file("flat.obj", box_obj({false, false, true, false}));
  for (const char* input : {"scene.gltf", "flat.gltf", "box.obj", "flat.obj"}) {
    for (const char* extension : {"gltf", "glb"}) {
      const std::string output = absl::StrCat("small_", input, ".", extension);
      const SimplifiedFile run = simplify_file(input, output);
      EXPECT_LT(run.output.surface->nb_polygons(),
                run.input.surface->nb_polygons());
      written.push_back(output);
    }
  }
  EXPECT_TRUE(
      load_mesh("flat.gltf", AttributeMode::keep).attributes.face_normals);
  expect_valid_gltf(written);
}

// one normal per face would keep every triangle apart: the weld leaves
// them out and the writer makes them anew from the result
TEST(VertexAttributes, FaceNormalsWeldAsPositionsAndAreWrittenAnew) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("flat.obj", box_obj({false, false, true, false}));
  const SimplifiedFile kept = simplify_file("flat.obj", "kept.obj");
  // The same file without attributes is the yardstick: with face normals left out of the weld,
  // both runs must end with the same number of triangles.
  const SimplifiedFile dropped =
      simplify_file("flat.obj", "dropped.obj", AttributeMode::drop);
  EXPECT_TRUE(kept.input.attributes.face_normals);
  EXPECT_EQ(kept.input_report.nb_seam_vertices, 0u);
  EXPECT_EQ(kept.output.surface->nb_polygons(),
            dropped.output.surface->nb_polygons());
  const std::string text = fixtures::read_file("kept.obj");
  EXPECT_THAT(text, HasSubstr("\nvn "));
  EXPECT_THAT(text, HasSubstr("//1\n"));  // "f a//t b//t c//t"
  EXPECT_TRUE(kept.output.attributes.face_normals);
}

TEST(VertexAttributes, AttributeIndicesOutOfRangeAreRefusedOnOneLine) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n";
  struct Case {
    const char* name;
    std::string content;
    const char* problem;
  };
  // In OBJ a negative index counts back from the latest entry: -1 would be the only texture
  // coordinate here, so -2 falls before the first.
  const Case cases[] = {
      {"texture coordinate past the end", square + "f 1/1 2/2 3/1\n",
       "line 6: texture coordinate index 2 out of range (1 texture "
       "coordinates)"},
      {"normal past the end", square + "f 1//1 2//1 3//7\n",
       "line 6: normal index 7 out of range (1 normals)"},
      {"negative before the first", square + "f 1/-2 2/1 3/1\n",
       "line 6: texture coordinate index -2 out of range (1 texture "
       "coordinates so far)"},
      {"not a number", square + "f 1/a 2/1 3/1\n",
       "line 6: face corner has texture coordinate index \"a\", not an "
       "integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("bad.obj", c.content);
    try {
      load_mesh("bad.obj", AttributeMode::keep);
      ADD_FAILURE() << "no refusal";
    } catch (const InputError& error) {
      EXPECT_EQ(error.problem(), c.problem);
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

// what each format keeps of what the vertices carry, said before the work
TEST(VertexAttributes, EachFormatNamesWhatItDoesNotWrite) {
  fixtures::ScopedWorkingDirectory directory;
  VertexAttributes carried;
  carried.channels = {{"texcoord", 2, false},
                      {"normal", 3, false},
                      {"color", 3, true},
                      {"tangent", 4, false}};
  carried.face_normals = true;
  carried.regions = {{"a", "m"}, {"b", "n"}};
  carried.materials = {{"m", {}, {}, {}}, {"n", {}, {}, {}}};
  using Names = std::vector<std::string>;
  const Names all{"texcoord",     "normal",    "color",      "tangent",
                  "face normals", "2 regions", "2 materials"};
  struct Case {
    MeshFormat format;
    Names not_written;
  };
  const Case cases[] = {
      {MeshFormat::obj, {"tangent"}},
      {MeshFormat::ply, {"tangent", "2 regions", "2 materials"}},
      {MeshFormat::off,
       {"tangent", "face normals", "2 regions", "2 materials"}},
      {MeshFormat::stl, all},
      {MeshFormat::gltf, {"tangent"}},
      {MeshFormat::glb, {"tangent"}},
      {MeshFormat::native, all},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attributes_not_written(carried, c.format), c.not_written)
        << extension_of(c.format);
    // the rest is what the output holds
    Names written = attributes_written(carried, c.format);
    EXPECT_EQ(written.size() + c.not_written.size(), all.size());
    for (const auto& name : written) {
      EXPECT_EQ(std::count(c.not_written.begin(), c.not_written.end(), name),
                0);
    }
  }
  // OBJ's library holds every material, a new glTF document those used
  carried.materials.push_back({"unused", {}, {}, {}});
  EXPECT_THAT(attributes_written(carried, MeshFormat::obj),
              testing::Contains("3 materials"));
  EXPECT_THAT(attributes_written(carried, MeshFormat::glb),
              testing::Contains("2 materials"));
  // colours with an alpha below 1: OBJ holds red, green and blue only
  VertexAttributes translucent;
  translucent.channels = {{"color", 4, false}};
  translucent.values = {1, 0, 0, 1, 0, 1, 0, 0.5};
  EXPECT_EQ(attributes_not_written(translucent, MeshFormat::obj),
            Names{"color alpha"});
  EXPECT_EQ(attributes_not_written(translucent, MeshFormat::ply), Names{});
  translucent.values.back() = 1;
  EXPECT_EQ(attributes_not_written(translucent, MeshFormat::obj), Names{});
  // a glTF scene read whole goes back whole, into glTF alone
  write_file("scene.gltf", box_scene(one_pixel_png()).text());
  const LoadedMesh scene = load_mesh("scene.gltf", AttributeMode::keep);
  ASSERT_TRUE(scene.attributes.gltf);
  const Names kept = attribute_names(scene.attributes);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(attributes_not_written(scene.attributes, MeshFormat::gltf),
            Names{});
  EXPECT_EQ(attributes_not_written(scene.attributes, MeshFormat::glb), Names{});
  // elsewhere as its nodes place it
  const std::string placed = "glTF scene (its meshes placed by their nodes)";
  Names to_stl = kept;
  to_stl.push_back(placed);
  EXPECT_EQ(attributes_not_written(scene.attributes, MeshFormat::stl), to_stl);
  EXPECT_EQ(attributes_not_written(scene.attributes, MeshFormat::obj),
            Names{placed});
  // each node's primitives a region of their own
  EXPECT_EQ(attributes_written(scene.attributes, MeshFormat::obj),
            (Names{"normal", "texcoord", "4 regions", "2 materials"}));
}

// a scene read whole goes to every format that holds an attribute, placed
// by its nodes; into one that holds none it is read flattened
TEST(VertexAttributes,
     AGltfSceneIsReadFlattenedOnlyForAFormatWithoutAttributes) {
  const AttributeMode keep = AttributeMode::keep;
  const AttributeMode drop = AttributeMode::drop;
  EXPECT_EQ(attribute_mode_for("a.gltf", "b.obj", keep), keep);
  EXPECT_EQ(attribute_mode_for("a.gltf", "b.ply", keep), keep);
  EXPECT_EQ(attribute_mode_for("a.glb", "b.off", keep), keep);
  EXPECT_EQ(attribute_mode_for("a.gltf", "b.stl", keep), drop);
  EXPECT_EQ(attribute_mode_for("a.GLB", "b.tn_tsf3d", keep), drop);
  EXPECT_EQ(attribute_mode_for("a.gltf", "b.glb", keep), keep);
  EXPECT_EQ(attribute_mode_for("a.glb", "b.GLTF", keep), keep);
  EXPECT_EQ(attribute_mode_for("a.gltf", "", keep), keep);
  EXPECT_EQ(attribute_mode_for("a.obj", "b.stl", keep), keep);
  EXPECT_EQ(attribute_mode_for("a.ply", "b.gltf", drop), drop);
  EXPECT_EQ(attribute_mode_for("a.gltf", "b.xyz", keep), drop);
}

}  // namespace
}  // namespace host
}  // namespace varnel
