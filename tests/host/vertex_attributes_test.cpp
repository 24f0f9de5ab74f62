#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "mesh_files.h"
#include "platform/mesh/surface/surface_generators.h"
#include "source_vertices.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace host {
namespace {

using fixtures::Surface;
using testing::HasSubstr;
using Position = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;

// the shortest text that reads back as the same double
std::string exact(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + 32, value).ptr);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// what an OBJ of the rounded box carries
struct BoxObj {
  bool texture = true;         // spherical, seam along x < 0, y = 0
  bool smooth_normals = true;  // the direction from the centre
  bool face_normals = false;   // one per triangle instead
  bool two_materials = false;  // "top" on the flat top face, "sides" elsewhere
  index_t resolution = 8;
};

// the rounded box as OBJ, every triangle with "vt" corners of its own so
// that the reader's weld has the work to do
std::string box_obj(const BoxObj& options) {
  const auto box = create_rounded_box(options.resolution, 0.3);
  std::string text = options.two_materials ? "mtllib box.mtl\n" : "";
  std::size_t nb_normals = 0;
  for (index_t v = 0; v < box->nb_vertices(); ++v) {
    const auto& p = box->point(v).values();
    absl::StrAppend(&text, "v ", exact(p[0]), " ", exact(p[1]), " ",
                    exact(p[2]), "\n");
    if (options.smooth_normals) {
      const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      absl::StrAppend(&text, "vn ", exact(p[0] / length), " ",
                      exact(p[1] / length), " ", exact(p[2] / length), "\n");
      ++nb_normals;
    }
  }
  std::string top, sides;
  std::size_t nb_texcoords = 0;
  for (index_t t = 0; t < box->nb_polygons(); ++t) {
    const auto& c = box->polygon_vertices(t);
    std::array<Position, 3> p;
    std::array<double, 3> u;
    bool on_top = true;
    for (int i = 0; i < 3; ++i) {
      p[i] = box->point(c[i]).values();
      u[i] = std::atan2(p[i][1], p[i][0]) / (2 * kPi) + 0.5;  // 1 on the seam
      on_top = on_top && p[i][2] == 1.;
    }
    const bool below_seam = *std::min_element(u.begin(), u.end()) < 0.5;
    if (options.face_normals) {
      const Position e{
          {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]}};
      const Position f{
          {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]}};
      absl::StrAppend(&text, "vn ", exact(e[1] * f[2] - e[2] * f[1]), " ",
                      exact(e[2] * f[0] - e[0] * f[2]), " ",
                      exact(e[0] * f[1] - e[1] * f[0]), "\n");
      ++nb_normals;
    }
    std::string face = "f";
    for (int i = 0; i < 3; ++i) {
      absl::StrAppend(&face, " ", c[i] + 1);
      if (options.texture) {
        // the seam's vertices take u = 0 on the side of small u
        const double ui = below_seam && u[i] == 1. ? 0. : u[i];
        absl::StrAppend(&text, "vt ", exact(ui), " ",
                        exact(std::acos(p[i][2] / 1.8)), "\n");
        absl::StrAppend(&face, "/", ++nb_texcoords);
      } else if (options.smooth_normals || options.face_normals) {
        face += "/";
      }
      if (options.smooth_normals || options.face_normals) {
        absl::StrAppend(&face, "/",
                        options.face_normals ? nb_normals : c[i] + 1);
      }
    }
    (options.two_materials && on_top ? top : sides) += face + "\n";
  }
  if (options.two_materials) {
    return absl::StrCat(text, "g box\nusemtl sides\n", sides, "usemtl top\n",
                        top);
  }
  return text + sides;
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
  auto surface = fixtures::copy(*run.input.surface);
  const AttributeSources sources(*surface);
  EXPECT_TRUE(simplify(*surface));
  save_surface(*surface, run.input.attributes, sources.resolve(*surface),
               output);
  run.nb_moved = sources.nb_moved();
  run.output = load_mesh(output, mode);
  return run;
}

// a vertex with its attributes, comparable
using Record = std::pair<Position, std::vector<double>>;
Record record(const LoadedMesh& mesh, index_t v) {
  const std::size_t stride = mesh.attributes.stride();
  const double* values = mesh.attributes.values.data() + v * stride;
  return {mesh.surface->point(v).values(),
          std::vector<double>(values, values + stride)};
}
std::set<Record> records(const LoadedMesh& mesh) {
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
  const SimplifiedFile run = simplify_file("box.obj", "small.obj");
  EXPECT_GT(run.input_report.nb_seam_vertices, 0u);
  EXPECT_GT(run.nb_moved, 0u) << "no vertex took another one's values";
  EXPECT_LT(run.output.surface->nb_polygons(),
            run.input.surface->nb_polygons() / 2);
  const auto& attributes = run.output.attributes;
  ASSERT_EQ(attributes.channels.size(), 2u);
  EXPECT_EQ(attributes.channels[0].name, "texcoord");
  EXPECT_EQ(attributes.channels[1].name, "normal");

  const std::set<Record> input = records(run.input);
  const std::set<Record> output = records(run.output);
  for (const Record& r : output) {
    EXPECT_EQ(input.count(r), 1u) << "a vertex with values of no input vertex";
  }
  for (const Record& r : input) {
    const bool on_seam = r.first[1] == 0 && r.first[0] < 0;
    if (on_seam) {
      EXPECT_EQ(output.count(r), 1u) << "a seam vertex is gone";
    }
  }
  // no triangle reaches across the seam: its u values stay close
  const Surface& result = *run.output.surface;
  for (index_t t = 0; t < result.nb_polygons(); ++t) {
    double low = 1, high = 0;
    for (const index_t v : result.polygon_vertices(t)) {
      const double u = attributes.values[v * attributes.stride()];
      low = std::min(low, u);
      high = std::max(high, u);
    }
    // 0.5 at most, from a pole (u = 0.5) to the seam
    EXPECT_LE(high - low, 0.5) << "triangle " << t << " crosses the seam";
  }
}

// the regions keep their triangles, their names and the library line
TEST(VertexAttributes, TwoMaterialsKeepTheirTrianglesAndNames) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("box.obj", box_obj({false, true, false, true}));
  const SimplifiedFile run = simplify_file("box.obj", "small.obj");
  const std::string text = fixtures::read_file("small.obj");
  EXPECT_THAT(text, HasSubstr("\nmtllib box.mtl\n"));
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

// one normal per face would keep every triangle apart: the weld leaves
// them out and the writer makes them anew from the result
TEST(VertexAttributes, FaceNormalsWeldAsPositionsAndAreWrittenAnew) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("flat.obj", box_obj({false, false, true, false}));
  const SimplifiedFile kept = simplify_file("flat.obj", "kept.obj");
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

// what a file carries comes back from every format that writes it; the
// values are dyadic, so 32-bit floats hold them exactly
TEST(VertexAttributes, ComeBackFromEveryFormatThatWritesThem) {
  fixtures::ScopedWorkingDirectory directory;
  // a square of two triangles with a normal, a texture coordinate and a
  // byte colour at each corner
  write_file("square.ply",
             "ply\nformat ascii 1.0\nelement vertex 4\n"
             "property float x\nproperty float y\nproperty float z\n"
             "property float nx\nproperty float ny\nproperty float nz\n"
             "property float u\nproperty float v\n"
             "property uchar red\nproperty uchar green\nproperty uchar blue\n"
             "element face 2\nproperty list uchar int vertex_indices\n"
             "end_header\n"
             "0 0 0  0 0 1  0 0  255 0 0\n"
             "1 0 0  0 0.5 0.75  1 0  0 255 0\n"
             "1 1 0  0 0 1  1 1  0 0 255\n"
             "0 1 0  0.25 0 1  0 1  10 20 30\n"
             "3 0 1 2\n3 0 2 3\n");
  const LoadedMesh square = load_mesh("square.ply", AttributeMode::keep);
  ASSERT_EQ(square.attributes.stride(), 8u);
  EXPECT_TRUE(square.attributes.channels[2].bytes);
  const std::vector<index_t> identity{0, 1, 2, 3};
  struct Case {
    const char* path;
    std::size_t stride;  // what the format keeps: OBJ no colours
  };
  for (const Case& c : {Case{"copy.ply", 8}, Case{"copy.obj", 5}}) {
    SCOPED_TRACE(c.path);
    save_surface(*square.surface, square.attributes, identity, c.path);
    const LoadedMesh copy = load_mesh(c.path, AttributeMode::keep);
    ASSERT_EQ(copy.attributes.stride(), c.stride);
    ASSERT_EQ(copy.surface->nb_vertices(), 4u);
    for (index_t v = 0; v < 4; ++v) {
      EXPECT_EQ(copy.surface->point(v).values(),
                square.surface->point(v).values());
      for (const auto& channel : copy.attributes.channels) {
        const std::size_t from = square.attributes.offset_of(channel.name);
        const std::size_t to = copy.attributes.offset_of(channel.name);
        for (int i = 0; i < channel.width; ++i) {
          EXPECT_EQ(copy.attributes.values[v * c.stride + to + i],
                    square.attributes.values[v * 8 + from + i])
              << channel.name << " of vertex " << v;
        }
      }
    }
  }
}

TEST(VertexAttributes, AttributeIndicesOutOfRangeAreRefusedOnOneLine) {
  fixtures::ScopedWorkingDirectory directory;
  const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\n";
  struct Case {
    const char* name;
    std::string content;
    const char* problem;
  };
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

}  // namespace
}  // namespace host
}  // namespace varnel
