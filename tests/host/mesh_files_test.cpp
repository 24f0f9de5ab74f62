/*
 * Writes small meshes to disk, byte by byte or as text, and checks what loading and saving make of
 * them. Helpers build the content of one format each, a test puts it in a working directory of its
 * own, loads it and compares the surface with one built in memory. That comparison goes through
 * triangles_of, which ignores numbering, and expect_same_topology, which compares counts. Failing
 * loads and saves go through error_of, which hands back the message for the test to search. The
 * tests that loop over written_formats take their formats from the table the library itself
 * provides, so they share its idea of what can be written.
 */
#include "mesh_files.h"
#include "mesh_format.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "host_test_files.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "surface_checks.h"
#include "unprivileged.h"

namespace varnel {
namespace host {
namespace {

namespace fs = std::filesystem;
using fixtures::Surface;
using testing::ElementsAre;
using testing::HasSubstr;
using Position = std::array<double, 3>;

// binary file content in a chosen byte order
class Bytes {
 public:
  explicit Bytes(bool big_endian = false) : big_endian_(big_endian) {}

  // The number of bytes written is the size of T, so the argument's type is part of the file
  // layout: put(0.f) writes 4 bytes, put(0.) writes 8 and put<std::uint16_t>(0) writes 2. Callers
  // name T wherever a plain literal would have the wrong width.
  template <typename T>
  Bytes& put(T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    // True when the wanted order differs from the machine's. On a little-endian machine the right
    // side is false, so big-endian output is reversed and little-endian output is left as memcpy
    // gave it. On a big-endian machine it is the other way round.
    if (big_endian_ != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)) {
      std::reverse(raw, raw + sizeof(T));
    }
    data_.append(raw, sizeof(T));
    return *this;
  }
  // Characters go in as they are, whatever the byte order. The length comes from the view, so zero
  // bytes inside it are kept, provided the caller built the view with an explicit length.
  Bytes& text(absl::string_view text) {
    data_.append(text.data(), text.size());
    return *this;
  }
  const std::string& str() const { return data_; }

 private:
  bool big_endian_;
  std::string data_;
};

void write_file(const std::string& path, absl::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // ASSERT_TRUE returns from this helper only, which is also why the helper must return void. The
  // calling test is marked as failed but goes on to its next statement.
  ASSERT_TRUE(out.good()) << path;
}

// writes the file, loads it and checks the surface is sound
std::unique_ptr<Surface> write_and_load(const std::string& path,
                                        absl::string_view content,
                                        LoadReport& report) {
  write_file(path, content);
  auto surface = load_surface(path, &report);
  // An ASSERT macro would not compile here, since it returns without a value and this function
  // returns the surface. A load that fails throws before this point, so the pointer is not looked
  // at after a failure.
  EXPECT_TRUE(fixtures::is_consistent(*surface));
  return surface;
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no specified order, so they are sorted for callers
  // that compare the list. Names in subdirectories are not included.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the double nearest to what a file of 32-bit floats can hold: 0.1 becomes
// 0.10000000149011612, while 0.5 or 1 comes back unchanged. Expected values pass through it before
// they are compared with a loaded float file.
double as_float(double value) {
  return static_cast<double>(static_cast<float>(value));
}

// every live triangle as its three corner positions, rotated to start at
// the smallest one (so the orientation stays), sorted: two surfaces with
// equal lists have the same triangles, the same way round, at the same
// points, whatever the numbering
std::vector<std::array<Position, 3>> triangles_of(
    const Surface& surface, bool rounded_to_float = false) {
  std::vector<std::array<Position, 3>> triangles;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    // A removed triangle still has an index below nb_polygons(), so the loop has to step over it
    // before it reads the corners.
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    std::array<Position, 3> corners;
    for (int c = 0; c < 3; ++c) {
      corners[c] = surface.point(surface.polygon_vertices(t)[c]).values();
      // Rounding has to come before the rotation, since it can change which corner is smallest.
      // With corners (1e7 + 0.25, 0, 0) and (1e7, 1, 0) the second is smaller in doubles. As
      // floats both have x = 1e7, and the first is then smaller by its y.
      if (rounded_to_float) {
        for (double& x : corners[c]) {
          x = as_float(x);
        }
      }
    }
    // Arrays compare coordinate by coordinate, x first. Rotating keeps the cyclic order: (b, c, a)
    // with a smallest becomes (a, b, c), while the same triangle turned over becomes (a, c, b) and
    // still compares as different. Sorting the corners instead would hide a flipped triangle.
    std::rotate(corners.begin(),
                std::min_element(corners.begin(), corners.end()),
                corners.end());
    triangles.push_back(corners);
  }
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

// Compares counts, which do not depend on how vertices are numbered. Two different shapes can
// share them all, so the round-trip test uses this next to triangles_of, which compares positions.
// EXPECT rather than ASSERT lets one run show each count that differs.
void expect_same_topology(const Surface& loaded, const Surface& expected) {
  const auto a = checks::summarize_topology(loaded);
  const auto b = checks::summarize_topology(expected);
  EXPECT_EQ(a.nb_vertices, b.nb_vertices);
  EXPECT_EQ(a.nb_edges, b.nb_edges);
  EXPECT_EQ(a.nb_triangles, b.nb_triangles);
  EXPECT_EQ(a.nb_components, b.nb_components);
  EXPECT_EQ(a.euler_characteristic, b.euler_characteristic);
  EXPECT_EQ(a.nb_boundary_loops, b.nb_boundary_loops);
  EXPECT_EQ(a.nb_non_manifold_edges, b.nb_non_manifold_edges);
  EXPECT_EQ(a.nb_non_manifold_vertices, b.nb_non_manifold_vertices);
  EXPECT_EQ(a.nb_inconsistent_edges, b.nb_inconsistent_edges);
}

// the message of the Error that the action on the path throws
template <typename Error, typename Action>
std::string error_of(const std::string& path, const Action& action) {
  // Handlers are tried in order, so the wanted Error must come before std::exception, or the
  // general handler would take it too. An exception outside both leaves this function and ends the
  // test.
  try {
    action();
  } catch (const Error& error) {
    EXPECT_EQ(error.path(), path);
    // what() has to contain problem(), so a caller may search the full message for the problem and
    // still see the path in front of it.
    EXPECT_THAT(error.what(), HasSubstr(error.problem()));
    return error.what();
  } catch (const std::exception& error) {
    ADD_FAILURE() << path << ": another exception: " << error.what();
    return {};
  }
  // Reached only when the action returned without throwing. The empty string handed back makes the
  // caller's search for a fragment fail as well, so the missing error cannot pass for a match.
  ADD_FAILURE() << path << ": no exception";
  return {};
}

// A load has to fail with InputError and a save, below, with OutputError. Another standard
// exception is reported as a failure even when its text would fit.
std::string load_error(const std::string& path) {
  return error_of<InputError>(path, [&] { load_surface(path); });
}

std::string save_error(const Surface& surface, const std::string& path) {
  return error_of<OutputError>(path, [&] { save_surface(surface, path); });
}

// ---------------------------------------------------------------- formats

TEST(FormatFromPath, ReadsTheLastExtensionOfTheFileNameInAnyCase) {
  struct Case {
    const char* path;
    absl::optional<MeshFormat> format;
  };
  // The last dot of the file name decides, so "archive.obj.tn_tsf3d" is native and "h.ply.bak" has
  // no format. A dot in a directory name does not count, a name that is only ".obj" has no
  // extension, and "i." has an empty one.
  const Case cases[] = {
      {"a.obj", MeshFormat::obj},
      {"dir/B.PLY", MeshFormat::ply},
      {"c.Stl", MeshFormat::stl},
      {"d.off", MeshFormat::off},
      {"e.gltf", MeshFormat::gltf},
      {"f.GLB", MeshFormat::glb},
      {"archive.obj.tn_tsf3d", MeshFormat::native},
      {"g.TN_TSF3D", MeshFormat::native},
      {"h.ply.bak", absl::nullopt},
      {"folder.obj/mesh", absl::nullopt},
      {"noextension", absl::nullopt},
      {".obj", absl::nullopt},
      {"i.", absl::nullopt},
      {"", absl::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_from_path(c.path), c.format) << c.path;
  }
  EXPECT_TRUE(is_writable(MeshFormat::off));
  EXPECT_TRUE(is_writable(MeshFormat::native));
  // The extension comes without its dot, which is why the tests put "." in front of it when they
  // build a path.
  EXPECT_EQ(extension_of(MeshFormat::native), "tn_tsf3d");
}

// ------------------------------------------------------------- round trips

// every format save_surface writes, as the formats' table says: a format
// added there is round-tripped here, its claim to store floats checked
std::vector<FileFormat> written_formats() {
  std::vector<FileFormat> written;
  for (const FileFormat& row : file_formats()) {
    // A row without a save function is a format that can be read but not written. Leaving it out
    // here keeps the save tests from calling save_surface on a format it has to refuse.
    if (row.save != nullptr) {
      written.push_back(row);
    }
  }
  return written;
}

TEST(SaveAndLoad, EveryWrittenFormatGivesBackTheSameTrianglesAndTopology) {
  fixtures::ScopedWorkingDirectory directory;
  struct Shape {
    const char* name;
    std::unique_ptr<Surface> surface;
  };
  Shape shapes[] = {// open, with coordinates a float cannot hold exactly
                    {"grid", fixtures::grid(3, 2, 0.1)},
                    {"octahedron", fixtures::octahedron()},
                    {"non_manifold", fixtures::three_triangles_on_edge()}};
  for (const auto& format : written_formats()) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(absl::StrCat(shape.name, ".", format.extension));
      const Surface& original = *shape.surface;
      // Each shape and format gets a folder of its own, so the listing after the save shows what
      // this one save produced. A temporary file or a second output file beside the mesh would
      // make that check fail.
      const std::string folder =
          absl::StrCat(shape.name, "_", format.extension);
      fs::create_directory(folder);
      const std::string name = absl::StrCat(shape.name, ".", format.extension);
      const std::string path = absl::StrCat(folder, "/", name);

      save_surface(original, path);
      EXPECT_THAT(entries(folder), ElementsAre(name));  // nothing left over

      LoadReport report;
      const auto loaded = load_surface(path, &report);
      EXPECT_TRUE(fixtures::is_consistent(*loaded));
      // Only the expected side is rounded, and only for a format that stores floats. What was
      // loaded from such a file holds float values already, so both lists can be compared exactly,
      // without a tolerance.
      EXPECT_EQ(triangles_of(*loaded),
                triangles_of(original, format.floats.coordinates));
      expect_same_topology(*loaded, original);
      const bool is_stl = format.format == MeshFormat::stl;
      // STL has no shared vertices: it writes three per triangle, so the 8 triangles of the
      // octahedron give 24 file vertices. The other formats write each vertex once.
      EXPECT_EQ(report.nb_file_vertices,
                is_stl ? 3 * original.nb_polygons() : original.nb_vertices());
      EXPECT_EQ(report.nb_file_triangles, original.nb_polygons());
      // This field is the number of vertices left after welding, not the number merged away. For
      // the octahedron as STL it goes from 24 in the file back to 6.
      EXPECT_EQ(report.nb_welded_vertices, original.nb_vertices());
      EXPECT_EQ(report.nb_dropped_triangles, 0u);
    }
  }
}

TEST(SaveAndLoad, ObjPlyOffAndNativeKeepEveryDoubleExactly) {
  fixtures::ScopedWorkingDirectory directory;
  // Values that a shortcut through floats or through too few digits would change. 1e300 and
  // -1e-300 are outside the range of floats, 1/3 needs 17 significant digits in text, and
  // nextafter(1, 2) differs from 1 in the last bit only.
  const auto original = fixtures::make_surface(
      {Point<3>{{0.1, -1e-300, 1e300}}, Point<3>{{1. / 3, 2.5e-8, -0.}},
       Point<3>{{std::nextafter(1., 2.), -123456789.123456789, 7.}}},
      {{{0, 1, 2}}});
  for (const char* path :
       {"exact.obj", "exact.ply", "exact.off", "exact.tn_tsf3d"}) {
    save_surface(*original, path);
    const auto loaded = load_surface(path);
    // ASSERT, because the loop below reads points 0 to 2 and must not run on a surface with fewer.
    ASSERT_EQ(loaded->nb_vertices(), 3u) << path;
    for (index_t v = 0; v < 3; ++v) {
      // Compared index by index, not through triangles_of, so these four formats must also keep
      // the order of the vertices.
      EXPECT_EQ(loaded->point(v), original->point(v)) << path << " " << v;
    }
  }
}

// two triangles in doubles: the first made flat by floats (spaced 1 apart
// near 1e7), the second only moved
std::unique_ptr<Surface> rounded_by_floats() {
  // As a float 1e7 + 0.25 becomes 1e7, which puts the first three points on one line at x = 1e7,
  // with y at 0, 1 and 2. In the second triangle only the last point moves, by its 0.1 and 0.3.
  // Together that makes 2 of 6 vertices moved and 1 triangle degenerate, the numbers the test
  // below expects.
  return fixtures::make_surface(
      {Point<3>{{1e7, 0, 0}}, Point<3>{{1e7 + 0.25, 1, 0}},
       Point<3>{{1e7, 2, 0}}, Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
       Point<3>{{0.1, 1, 0.3}}},
      {{{0, 1, 2}}, {{3, 4, 5}}});
}

TEST(SaveAndLoad, KeepsEveryPositionOrSaysWhatFloatsMoved) {
  fixtures::ScopedWorkingDirectory directory;
  const auto doubles = rounded_by_floats();
  const auto floats = fixtures::octahedron();
  for (const auto& format : written_formats()) {
    SCOPED_TRACE(format.extension);
    const std::string path = absl::StrCat("doubles.", format.extension);
    SaveReport report;
    report.nb_rounded_vertices = 99;  // filled anew
    save_surface(*doubles, path, &report);
    const auto loaded = load_surface(path);
    // The formats that store doubles end here: nothing may be moved and nothing reported. PLY
    // takes this branch because it switches to doubles when floats would not do.
    if (!format.floats.coordinates) {
      EXPECT_EQ(triangles_of(*loaded), triangles_of(*doubles));
      EXPECT_EQ(report.nb_rounded_vertices, 0u);
      EXPECT_THAT(report.warnings, testing::IsEmpty());
      continue;
    }
    // The flattened triangle still has three distinct corners, so loading does not drop it and
    // both lists hold two triangles.
    EXPECT_EQ(triangles_of(*loaded), triangles_of(*doubles, true));
    EXPECT_EQ(report.nb_rounded_vertices, 2u);
    EXPECT_EQ(report.nb_degenerate_triangles, 1u);
    EXPECT_THAT(
        report.warnings,
        ElementsAre(absl::StrCat(
            ".", format.extension,
            " holds 32-bit floats only: rounding moved 2 of 6 "
            "vertices off their positions and made 1 triangle "
            "degenerate; .obj, .ply or .off keep every position exact")));
    // nothing to say when floats hold every coordinate
    save_surface(*floats, absl::StrCat("floats.", format.extension), &report);
    // The report still held the counts and the warning of the save before this one. Both have to
    // be replaced, not added to.
    EXPECT_EQ(report.nb_rounded_vertices, 0u);
    EXPECT_THAT(report.warnings, testing::IsEmpty());
  }
  // PLY: as floats when they hold every coordinate (a float input), else
  // as doubles
  save_surface(*floats, "floats.ply");
  EXPECT_THAT(fixtures::read_file("floats.ply"),
              HasSubstr("\nproperty float x\nproperty float y\nproperty "
                        "float z\n"));
  // This file was written in the loop above, so the check relies on PLY being among the written
  // formats.
  EXPECT_THAT(fixtures::read_file("doubles.ply"),
              HasSubstr("\nproperty double x\nproperty double y\nproperty "
                        "double z\n"));
}

TEST(SaveAndLoad, SkipsRemovedElements) {
  fixtures::ScopedWorkingDirectory directory;
  auto surface = fixtures::grid(2, 1);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  // The surface is edited in place through the builder. triangles_of passes over removed
  // triangles, so a writer that still wrote this one would give a longer list once the file is
  // loaded.
  builder->delete_triangle(0);
  for (const auto& format : written_formats()) {
    const std::string path = absl::StrCat("holed.", format.extension);
    save_surface(*surface, path);
    EXPECT_EQ(triangles_of(*load_surface(path)), triangles_of(*surface))
        << path;
  }
}

// ------------------------------------------------------------------- reading

std::string ascii_stl(absl::string_view name, const Surface& surface,
                      index_t first, index_t end) {
  // Writes the triangles from first up to but not including end, so ranges 0 to 2 and 2 to 4 split
  // a mesh over two solids without overlap. Concatenated, they make one file with two "solid"
  // sections.
  std::string text = absl::StrCat("solid ", name, "\n");
  for (index_t t = first; t < end; ++t) {
    // The keywords are in upper case here and in lower case below, so the reader has to accept
    // both. The zero normal gives no direction, which leaves the order of the corners as the only
    // sign of orientation.
    absl::StrAppend(&text, "  FACET NORMAL 0 0 0\n    outer loop\n");
    for (const index_t v : surface.polygon_vertices(t)) {
      const auto& p = surface.point(v);
      absl::StrAppend(&text, "      vertex ", p.value(0), " ", p.value(1), " ",
                      p.value(2), "\n");
    }
    absl::StrAppend(&text, "    endloop\n  endfacet\n");
  }
  return absl::StrCat(text, "endsolid ", name, "\n");
}

std::string binary_stl(absl::string_view header, const Surface& surface) {
  Bytes bytes;
  // Binary STL starts with exactly 80 bytes of header. The given text must not be longer than
  // that: the subtraction is unsigned and would wrap round to a huge count. "solid but binary" has
  // 16 characters and gets 64 spaces.
  bytes.text(header).text(std::string(80 - header.size(), ' '));
  bytes.put<std::uint32_t>(surface.nb_polygons());
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    bytes.put(0.f).put(0.f).put(0.f);
    for (const index_t v : surface.polygon_vertices(t)) {
      for (int c = 0; c < 3; ++c) {
        bytes.put(static_cast<float>(surface.point(v).value(c)));
      }
    }
    // Two bytes close each facet, after 12 floats, for 50 bytes in all. A plain put(0) would write
    // a 4-byte int and shift each facet that follows. With its 84 bytes before the facets, the
    // tetrahedron makes a file of 284 bytes.
    bytes.put<std::uint16_t>(0);
  }
  return bytes.str();
}

// The elements text must end with a line break, since end_header follows it directly. Data is
// appended right after the header, so the header's last line break is the last byte before the
// binary part.
std::string binary_ply_header(absl::string_view encoding,
                              absl::string_view elements) {
  return absl::StrCat("ply\nformat ", encoding, " 1.0\n", elements,
                      "end_header\n");
}

TEST(LoadSurface, ReadsEveryVariantOfEveryFormat) {
  fixtures::ScopedWorkingDirectory directory;
  // (0,0,0) (1,0,0) (0,1,0) (0,0,1); triangles 021 013 123 032
  const auto tetrahedron = fixtures::tetrahedron();

  // binary, little-endian: the faces come first, with an int count and
  // uint indices; double coordinates and an extra float property
  Bytes le;
  le.text(binary_ply_header(
      "binary_little_endian",
      "element face 4\nproperty list int uint vertex_index\n"
      "element vertex 4\nproperty double x\nproperty double y\n"
      "property double z\nproperty float confidence\n"));
  for (const auto& t : {std::array<std::uint32_t, 3>{{0, 2, 1}},
                        {{0, 1, 3}},
                        {{1, 2, 3}},
                        {{0, 3, 2}}}) {
    // Types follow the header above: an int count and three uint indices, 16 bytes per face. The
    // indices arrive before the vertices they refer to, so they can be checked against the vertex
    // count of the header but not yet turned into positions.
    le.put<std::int32_t>(3).put(t[0]).put(t[1]).put(t[2]);
  }
  for (index_t v = 0; v < 4; ++v) {
    const auto& p = tetrahedron->point(v);
    // Three doubles and a float make 28 bytes, not a multiple of 8. The reader has to step by the
    // declared sizes, without padding, and pass over the extra property.
    le.put(p.value(0)).put(p.value(1)).put(p.value(2)).put(0.5f);
  }
  // binary, big-endian: a scalar before the list
  Bytes be(true);
  be.text(binary_ply_header(
      "binary_big_endian",
      "element vertex 4\nproperty float x\nproperty float y\n"
      "property float z\nelement face 4\nproperty uchar flags\n"
      "property list uchar int vertex_indices\n"));
  for (index_t v = 0; v < 4; ++v) {
    const auto& p = tetrahedron->point(v);
    be.put(static_cast<float>(p.value(0)))
        .put(static_cast<float>(p.value(1)))
        .put(static_cast<float>(p.value(2)));
  }
  for (const auto& t : {std::array<std::int32_t, 3>{{0, 2, 1}},
                        {{0, 1, 3}},
                        {{1, 2, 3}},
                        {{0, 3, 2}}}) {
    // The 7 is the value of flags and the 3 is the length of the list. A reader that took the
    // first byte of a face for the list's count would expect seven indices.
    be.put<std::uint8_t>(7).put<std::uint8_t>(3).put(t[0]).put(t[1]).put(t[2]);
  }

  struct Case {
    const char* path;
    std::string content;
  };
  // Each row writes the same tetrahedron in another way. The ASCII PLY has CRLF line ends, lists
  // of 6 and of 0 floats after the indices, and an element that is not a face. The STL whose
  // header starts with "solid" is binary all the same. One OFF has no line break at its end. In
  // negative.obj, -1 is the latest vertex: after four vertices -4 -2 -3 means 1 3 2. In
  // faces_first.obj the faces name vertices that come later.
  const Case cases[] = {
      {"ascii.ply",
       "ply\r\nformat ascii 1.0\r\ncomment made by hand\r\n"
       "obj_info a tetrahedron\r\nelement vertex 4\r\nproperty float x\r\n"
       "property float y\r\nproperty float z\r\nproperty uchar red\r\n"
       "element face 4\r\nproperty list uchar int vertex_indices\r\n"
       "property list uchar float texcoord\r\nelement edge 1\r\n"
       "property int vertex1\r\nproperty int vertex2\r\nend_header\r\n"
       "0 0 0 255\r\n1 0 0 255\r\n0 1 0 255\r\n0 0 1 255\r\n"
       "3 0 2 1 6 0 0 1 0 0 1\r\n3 0 1 3 0\r\n3 1 2 3 0\r\n3 0 3 2 0\r\n"
       "0 1\r\n"},
      {"little_endian.ply", le.str()},
      {"big_endian.ply", be.str()},
      {"two_solids.stl", ascii_stl("first", *tetrahedron, 0, 2) +
                             ascii_stl("second", *tetrahedron, 2, 4)},
      {"solid_header.stl", binary_stl("solid but binary", *tetrahedron)},
      {"colours.off",
       "COFF\n# a comment\n\n4 4 6\n0 0 0 255 0 0 255\n1 0 0 0 255 0 255\n"
       "0 1 0 0 0 255 255\n0 0 1 9 9 9 255  # last vertex\n"
       "3 0 2 1 255 0 0\n3 0 1 3\n3 1 2 3\n3 0 3 2\n"},
      {"inline_counts.off",
       "OFF 4 4 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 1 2 3\n"
       "3 0 3 2"},
      {"negative.obj",
       "mtllib none.mtl\no tetrahedron\nv 0 0 0 1\nv 1 0 0\nv 0 1 0\n"
       "v 0 0 1\nvt 0 0\nvn 0 0 1\ng side\nusemtl m\ns off\n"
       "f -4/1/1 -2/1/1 -3/1/1\nf -4//1 -3//1 -1//1\nf -3/1 -2/1 -1/1\n"
       "f -4 -1 -2\nl 1 2\np 3\n"},
      {"faces_first.obj",
       "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n"
       "v 0 0 0\nv +1 0 0\nv 0 1.0e0 0\nv 0 0 1 # apex\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LoadReport report;
    const auto loaded = write_and_load(c.path, c.content, report);
    // Equal lists mean the same positions and the same way round, so a reader that swapped two
    // corners of a face would fail here even with the right points.
    EXPECT_EQ(triangles_of(*loaded), triangles_of(*tetrahedron));
    EXPECT_EQ(report.nb_welded_vertices, 4u);
    EXPECT_EQ(report.nb_dropped_triangles, 0u);
  }
}

// a unit cube with every face a quad: corner i is at (i & 1, i >> 1 & 1,
// i >> 2 & 1), faces counter-clockwise seen from outside
constexpr std::array<std::array<int, 4>, 6> kCubeFaces{{{{0, 2, 3, 1}},
                                                        {{4, 5, 7, 6}},
                                                        {{0, 1, 5, 4}},
                                                        {{2, 6, 7, 3}},
                                                        {{0, 4, 6, 2}},
                                                        {{1, 3, 7, 5}}}};

// zeros written "-0" when asked: the same position
std::string cube_corner(int i, bool negative_zeros = false) {
  // Bit 0 of the corner number is x, bit 1 is y and bit 2 is z. Corner 5 is binary 101 and gives
  // "1 0 1", or "1 -0 1" with negative zeros.
  const auto coordinate = [negative_zeros](int bit) {
    return bit == 0 && negative_zeros ? std::string("-0") : absl::StrCat(bit);
  };
  return absl::StrCat(coordinate(i & 1), " ", coordinate(i >> 1 & 1), " ",
                      coordinate(i >> 2 & 1));
}

// eight shared positions, with texture coordinates and normals per face
std::string cube_obj_shared() {
  std::string text;
  for (int i = 0; i < 8; ++i) {
    absl::StrAppend(&text, "v ", cube_corner(i), "\n");
  }
  for (int f = 0; f < 6; ++f) {
    absl::StrAppend(&text, "vn 0 0 ", f, "\n");
    for (int c = 0; c < 4; ++c) {
      absl::StrAppend(&text, "vt ", f * 0.1, " ", c * 0.2, "\n");
    }
  }
  for (int f = 0; f < 6; ++f) {
    absl::StrAppend(&text, "f");
    for (int c = 0; c < 4; ++c) {
      // OBJ counts from 1, and positions, texture coordinates and normals each have their own
      // numbering. Face 1, corner 2 is cube corner 7, so it is written "8/7/2": position 7 + 1,
      // texture coordinate 4 + 2 + 1, normal 1 + 1.
      absl::StrAppend(&text, " ", kCubeFaces[f][c] + 1, "/", 4 * f + c + 1, "/",
                      f + 1);
    }
    absl::StrAppend(&text, "\n");
  }
  return text;
}

// four positions of its own per face, as exporters write seams
std::string cube_obj_split() {
  std::string text;
  for (int f = 0; f < 6; ++f) {
    for (int c = 0; c < 4; ++c) {
      // Odd faces write their zeros as "-0", so each seam between an odd and an even face has the
      // same point in two spellings wherever a coordinate is 0. Welding has to compare values: by
      // bits, 0 and -0 differ and more than 8 vertices would remain.
      absl::StrAppend(&text, "v ", cube_corner(kCubeFaces[f][c], f % 2 == 1),
                      "\nvt ", c, " ", f, "\n");
    }
  }
  for (int f = 0; f < 6; ++f) {
    absl::StrAppend(&text, "f");
    for (int c = 0; c < 4; ++c) {
      // Each v line is followed by one vt line, so both have the same number. Face 2, corner 1 is
      // "10/10".
      absl::StrAppend(&text, " ", 4 * f + c + 1, "/", 4 * f + c + 1);
    }
    absl::StrAppend(&text, "\n");
  }
  return text;
}

std::string cube_ply_split() {
  std::string text =
      "ply\nformat ascii 1.0\nelement vertex 24\nproperty float x\n"
      "property float y\nproperty float z\nproperty float nx\n"
      "property float ny\nproperty float nz\nproperty float s\n"
      "property float t\nelement face 6\n"
      "property list uchar uint vertex_indices\nend_header\n";
  for (int f = 0; f < 6; ++f) {
    for (int c = 0; c < 4; ++c) {
      // Eight numbers in the order of the header: the position, a normal of 0 0 f, then s and t.
      // They differ between the copies of one cube corner, so welding must look at the position
      // alone.
      absl::StrAppend(&text, cube_corner(kCubeFaces[f][c]), " 0 0 ", f, " ", c,
                      " ", f, "\n");
    }
  }
  for (int f = 0; f < 6; ++f) {
    // PLY counts from 0, unlike OBJ, so face 2 is "4 8 9 10 11", where the first 4 is the number
    // of corners.
    absl::StrAppend(&text, "4 ", 4 * f, " ", 4 * f + 1, " ", 4 * f + 2, " ",
                    4 * f + 3, "\n");
  }
  return text;
}

TEST(LoadSurface, WeldsAcrossTextureAndNormalSeams) {
  fixtures::ScopedWorkingDirectory directory;
  struct Case {
    const char* path;
    std::string content;
    index_t nb_file_vertices;
  };
  const Case cases[] = {{"shared.obj", cube_obj_shared(), 8},
                        {"split.obj", cube_obj_split(), 24},
                        {"split.ply", cube_ply_split(), 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    LoadReport report;
    const auto cube = write_and_load(c.path, c.content, report);
    EXPECT_EQ(cube->nb_vertices(), 8u);
    // Each of the six quads is cut into two triangles.
    EXPECT_EQ(cube->nb_polygons(), 12u);
    const auto topology = checks::summarize_topology(*cube);
    EXPECT_EQ(topology.nb_components, 1u);
    EXPECT_EQ(topology.nb_boundary_loops, 0u);
    // 8 vertices - 18 edges + 12 triangles = 2, the value for a closed surface without handles.
    // The 18 edges are the cube's 12 and one diagonal for each quad. Left unwelded, the split
    // files would give six separate faces, each with a boundary of its own.
    EXPECT_EQ(topology.euler_characteristic, 2);
    EXPECT_TRUE(topology.is_manifold());
    EXPECT_EQ(topology.nb_inconsistent_edges, 0u);
    EXPECT_EQ(report.nb_file_vertices, c.nb_file_vertices);
    EXPECT_EQ(report.nb_file_triangles, 12u);
    EXPECT_EQ(report.nb_welded_vertices, 8u);
    EXPECT_EQ(report.nb_dropped_triangles, 0u);
  }
}

TEST(LoadSurface, DropsTrianglesWithTwoCornersOnOneVertexAndKeepsFlatOnes) {
  fixtures::ScopedWorkingDirectory directory;
  LoadReport report;
  const auto surface =
      write_and_load("degenerate.obj",
                     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 0\nv 2 0 0\n"
                     "f 1 2 3\n"   // kept
                     "f 4 2 3\n"   // 4 welds onto 1: a duplicate, kept
                     "f 1 2 4\n"   // 4 welds onto 1: dropped
                     "f 2 2 3\n"   // repeats a vertex: dropped
                     "f 1 2 5\n",  // flat, three distinct points: kept
                     report);
  EXPECT_EQ(report.nb_file_vertices, 5u);
  // Counted before the two are dropped, so three triangles remain. The vertices go from 5 to 4
  // because the first and the fourth are at the same point.
  EXPECT_EQ(report.nb_file_triangles, 5u);
  EXPECT_EQ(report.nb_welded_vertices, 4u);
  EXPECT_EQ(report.nb_dropped_triangles, 2u);
  EXPECT_EQ(surface->nb_vertices(), 4u);
  const auto triangles = triangles_of(*surface);
  const Position o{{0, 0, 0}}, x{{1, 0, 0}}, y{{0, 1, 0}}, x2{{2, 0, 0}};
  const std::array<Position, 3> oxy{{o, x, y}};
  const std::array<Position, 3> oxx2{{o, x, x2}};
  // The duplicate stays in the list twice. Both kinds of triangle start with o and x, so the third
  // corner decides the order: (0, 1, 0) comes before (2, 0, 0).
  EXPECT_THAT(triangles, ElementsAre(oxy, oxy, oxx2));
}

TEST(LoadSurface, CutsConcavePolygonsInside) {
  fixtures::ScopedWorkingDirectory directory;
  // an L of area 3 in z = 0, counter-clockwise, starting at a corner from
  // which a fan would fold over the notch
  write_file("ell.obj",
             "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n"
             "f 2 3 4 5 6 1\n");
  const auto surface = load_surface("ell.obj");
  // A polygon of 6 corners is cut into 6 - 2 = 4 triangles. ASSERT keeps the loop below from
  // reading a triangle that is not there.
  ASSERT_EQ(surface->nb_polygons(), 4u);
  double area = 0;
  for (index_t t = 0; t < 4; ++t) {
    const auto& a = surface->point(surface->polygon_vertices(t)[0]);
    const auto& b = surface->point(surface->polygon_vertices(t)[1]);
    const auto& c = surface->point(surface->polygon_vertices(t)[2]);
    // Twice the signed area in the plane z = 0, positive when the corners go counter-clockwise.
    const double twice = (b.value(0) - a.value(0)) * (c.value(1) - a.value(1)) -
                         (b.value(1) - a.value(1)) * (c.value(0) - a.value(0));
    // The sign is what catches a fan. From (2, 0), its second triangle (2, 0) (1, 1) (1, 2) gives
    // twice = -1. The signed areas would be 0.5, -0.5, 1 and 2, which still add up to 3, so the
    // sum alone would pass.
    EXPECT_GT(twice, 0) << "triangle " << t << " is folded";
    area += twice / 2;
  }
  EXPECT_DOUBLE_EQ(area, 3);
}

TEST(LoadSurface, AppliesNodeTransformsAndMergesMeshes) {
  fixtures::ScopedWorkingDirectory directory;
  // one triangle (0,0,0) (1,0,0) (0,1,0), then indices 0 1 2 and a line 0 1
  Bytes buffer;
  for (const float c : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
    buffer.put(c);
  }
  for (const std::uint32_t i : {0u, 1u, 2u, 0u, 1u}) {
    buffer.put(i);
  }
  // 9 floats and 5 indices make 36 + 20 = 56 bytes, the byteLength in the JSON. The uri is a bare
  // file name, so the buffer has to be in the same directory as the glTF file.
  write_file("scene.bin", buffer.str());
  write_file("scene.gltf", R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1, 3]}],
  "nodes": [
    {"mesh": 0, "translation": [10, 0, 0]},
    {"scale": [2, 2, 2], "children": [2]},
    {"mesh": 1, "translation": [0, 0, 5]},
    {"mesh": 0, "rotation": [0, 0, 0.7071067811865476, 0.7071067811865476]}
  ],
  "meshes": [
    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]},
    {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1},
                    {"attributes": {"POSITION": 0}, "indices": 2, "mode": 1}]}
  ],
  "buffers": [{"uri": "scene.bin", "byteLength": 56}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 36},
    {"buffer": 0, "byteOffset": 36, "byteLength": 20}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
     "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5125, "count": 3, "type": "SCALAR"},
    {"bufferView": 1, "byteOffset": 12, "componentType": 5125, "count": 2,
     "type": "SCALAR"}
  ]
})");
  LoadReport report;
  const auto surface = load_surface("scene.gltf", &report);
  EXPECT_TRUE(fixtures::is_consistent(*surface));
  // Mesh 0 is placed twice and mesh 1 once, each with one triangle. The second primitive of mesh 1
  // is a line and adds none. No two placed triangles share a position, which gives 9 vertices
  // after welding.
  EXPECT_EQ(report.nb_file_triangles, 3u);
  EXPECT_EQ(report.nb_welded_vertices, 9u);
  // the quarter turn about z is rounded in floats: compare to 1e-6
  const auto triangles = triangles_of(*surface);
  // In the order triangles_of sorts, by the smallest corner of each triangle, and not in the order
  // of the nodes. In the second one the child's z = 5 is doubled to 10 by the parent; applied the
  // other way round it would stay 5.
  const std::vector<std::array<Position, 3>> expected{
      // rotated a quarter turn: (0,0,0) (0,1,0) (-1,0,0)
      {{{{-1, 0, 0}}, {{0, 0, 0}}, {{0, 1, 0}}}},
      // the child's translation, then the parent's scale
      {{{{0, 0, 10}}, {{2, 0, 10}}, {{0, 2, 10}}}},
      {{{{10, 0, 0}}, {{11, 0, 0}}, {{10, 1, 0}}}}};
  ASSERT_EQ(triangles.size(), expected.size());
  for (std::size_t t = 0; t < expected.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(triangles[t][c][i], expected[t][c][i], 1e-6)
            << "triangle " << t << " corner " << c;
      }
    }
  }
}

// drop reads the same document as keep and places it as a viewer shows
// it: the points where the node's transform (JSON doubles) puts them,
// computed in doubles, not rounded to floats on the way; a mirror's
// triangles turned back to face out; a transform that flattens the mesh
// into its own plane shows it whole, one that takes it to a point shows
// nothing; points and lines left out. The same triangles as keep's scene
// placed into an exact format
TEST(LoadSurface, DropPlacesAGltfSceneAsKeepWritesItPlaced) {
  fixtures::ScopedWorkingDirectory directory;
  GltfFile gltf;
  // Both calls add to the buffer and return the index of the new accessor, here 0 and 1. They have
  // to come before the meshes below, which refer to those numbers.
  const int points = gltf.accessor({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const int line = gltf.accessor({0, 1}, "SCALAR", 1, true);
  auto& json = gltf.json();
  // Without indices the points are taken in order, three to a triangle, and without a mode glTF
  // means triangles. The other primitive needs mode 1 to be lines.
  const nlohmann::json triangles = {{"attributes", {{"POSITION", points}}}};
  const nlohmann::json lines = {
      {"attributes", {{"POSITION", points}}}, {"indices", line}, {"mode", 1}};
  // The outermost braces make an array and the next ones the object in it. With one pair fewer,
  // the JSON library would read the name and its value as an object and not as an array holding
  // one.
  json["meshes"] = {{{"primitives", {triangles, lines}}}};
  json["nodes"] = {
      {{"mesh", 0}, {"translation", {0.1, 0., 0.}}},
      {{"mesh", 0}, {"scale", {-1., 1., 1.}}},
      {{"mesh", 0}, {"scale", {1., 1., 0.}}, {"translation", {0., 0., 7.}}},
      {{"mesh", 0}, {"scale", {0., 0., 0.}}}};
  json["scenes"] = {{{"nodes", {0, 1, 2, 3}}}};
  // text() adds the embedded buffer and writes out the document as it is now, so it has to come
  // after the last change to the JSON.
  write_file("scene.gltf", gltf.text());

  LoadReport report;
  const auto surface = load_surface("scene.gltf", &report);
  // four instances of the triangle primitive's three points
  EXPECT_EQ(report.nb_file_vertices, 12u);
  EXPECT_EQ(report.nb_file_triangles, 4u);
  // The node scaled by 0 in x, y and z puts all three corners on one point, so its triangle is
  // counted in the file and then dropped. The one scaled by 0 in z only lies in the plane z = 0
  // already and keeps its shape.
  EXPECT_EQ(report.nb_dropped_triangles, 1u);
  const std::vector<std::array<Position, 3>> expected{
      // mirrored in x, turned round: facing +z as the original does
      {{{{-1, 0, 0}}, {{0, 0, 0}}, {{0, 1, 0}}}},
      {{{{0, 0, 7}}, {{1, 0, 7}}, {{0, 1, 7}}}},
      // 1 + 0.1 in doubles (in floats: 1.100000023841858)
      {{{{0.1, 0, 0}}, {{1 + 0.1, 0, 0}}, {{0.1, 1, 0}}}}};
  // Exact comparison, with no tolerance. The mirror can give -0 for a coordinate of 0, which
  // compares equal to 0.
  EXPECT_EQ(triangles_of(*surface), expected);

  const LoadedMesh kept = load_mesh("scene.gltf", AttributeMode::keep);
  // The identity list, entry v holding v, since the surface is saved with the vertices it was
  // loaded with.
  std::vector<index_t> sources(kept.surface->nb_vertices());
  std::iota(sources.begin(), sources.end(), 0);
  // PLY because it can hold doubles: 0.1 and 1 + 0.1 would not survive a format of floats, and the
  // comparison below is exact.
  save_surface(*kept.surface, kept.attributes, sources, "placed.ply");
  EXPECT_EQ(triangles_of(*load_surface("placed.ply")), expected);
}

// ---------------------------------------------------------------- bad input

std::string ply_vertices_and_faces(absl::string_view encoding,
                                   std::uint64_t nb_vertices,
                                   std::uint64_t nb_faces) {
  // The counts are only what the header claims, independent of the data a test appends, and are 64
  // bits wide so that they can go far beyond it. Data that fits has 12 bytes for each vertex and,
  // for a triangle, 1 + 12 bytes.
  return binary_ply_header(
      encoding,
      absl::StrCat("element vertex ", nb_vertices,
                   "\nproperty float x\nproperty float y\n"
                   "property float z\nelement face ",
                   nb_faces, "\nproperty list uchar int vertex_indices\n"));
}

constexpr const char* kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

std::string minimal_gltf(absl::string_view bin, int nb_indices) {
  // The sizes must agree with triangle_buffer: 36 bytes of positions, then 4 for each index. With
  // 3 indices the buffer has 48 bytes, with 6 it has 60.
  return absl::StrCat(
      R"({"asset": {"version": "2.0"}, "scene": 0,
  "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "buffers": [{"uri": ")",
      bin, R"(", "byteLength": )", 36 + 4 * nb_indices, R"(}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
    {"buffer": 0, "byteOffset": 36, "byteLength": )",
      4 * nb_indices, R"(}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
     "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5125, "count": )",
      nb_indices, R"(, "type": "SCALAR"}]})");
}

// Makes the buffer file for minimal_gltf: three positions, then the indices. `first` is the x of
// vertex 0, which lets a test put a non-finite value there.
std::string triangle_buffer(const std::vector<std::uint32_t>& indices,
                            float first = 0.f) {
  Bytes buffer;
  for (const float c : {first, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
    buffer.put(c);
  }
  for (const std::uint32_t i : indices) {
    buffer.put(i);
  }
  return buffer.str();
}

TEST(LoadSurface, RefusesBadInputNamingTheFileAndTheProblem) {
  fixtures::ScopedWorkingDirectory directory;
  fs::create_directory("folder.ply");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  Bytes truncated_ply;
  truncated_ply.text(ply_vertices_and_faces("binary_little_endian", 3, 1));
  for (int i = 0; i < 9; ++i) {
    truncated_ply.put(0.f);
  }
  // The face announces 3 indices and the data stops after two, so the three vertices are complete
  // and the file ends in the middle of face 0.
  truncated_ply.put<std::uint8_t>(3).put<std::int32_t>(0).put<std::int32_t>(1);
  Bytes huge_ply;
  // At 12 bytes each the declared vertices would take 48 GB, while a single one follows. The
  // expected message compares the two sizes, so the count has to be checked against what is left
  // in the file.
  huge_ply.text(ply_vertices_and_faces("binary_little_endian", 4000000000, 1))
      .put(0.f)
      .put(0.f)
      .put(0.f);
  Bytes nan_ply(true);
  nan_ply.text(ply_vertices_and_faces("binary_big_endian", 3, 1));
  for (const float c : {0.f, 0.f, 0.f, 1.f, nan, 0.f, 0.f, 1.f, 0.f}) {
    nan_ply.put(c);
  }
  // A plain integer literal is a 4-byte int, which is what the header declares for the indices.
  // The count before it is a uchar and needs its type named.
  nan_ply.put<std::uint8_t>(3).put(0).put(1).put(2);
  Bytes truncated_stl;
  // 80 + 4 + 50 = 134 bytes, enough for one of the two declared triangles, which need 84 + 2 * 50
  // = 184.
  truncated_stl.text(std::string(80, 'x'))
      .put<std::uint32_t>(2)
      .text(std::string(50, '\0'));
  Bytes inf_stl;
  inf_stl.text(std::string(80, ' ')).put<std::uint32_t>(2);
  for (int facet = 0; facet < 2; ++facet) {
    // The first three floats are the normal and the other nine are the corners. The infinite x is
    // in the second corner of facet 1, and with three vertices for each facet that is vertex 1 * 3
    // + 1 = 4.
    for (const float c : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, facet ? inf : 1.f, 0.f,
                          0.f, 0.f, 1.f, 0.f}) {
      inf_stl.put(c);
    }
    inf_stl.put<std::uint16_t>(0);
  }
  Bytes truncated_native;
  // The explicit length of 8 keeps the zero byte at the end, which a plain C string would lose.
  // After the header comes one double of the nine that three vertices need.
  truncated_native.text(std::string("TNTSF3D\0", 8))
      .put<std::uint32_t>(1)
      .put<std::uint32_t>(3)
      .put<std::uint32_t>(1)
      .put(0.);
  Bytes nan_native;
  nan_native.text(std::string("TNTSF3D\0", 8))
      .put<std::uint32_t>(1)
      .put<std::uint32_t>(3)
      .put<std::uint32_t>(1);
  for (const double c : {0., 0., 0., 1., 0., 0., 0., 1., double(nan)}) {
    nan_native.put(c);
  }
  nan_native.put<std::uint32_t>(0).put<std::uint32_t>(1).put<std::uint32_t>(2);

  struct File {
    const char* path;
    std::string content;
  };
  struct Case {
    const char* path;  // loaded; written only when listed in `files`
    std::vector<File> files;
    const char* fragment;
  };
  // Messages count lines from 1. Corner -4 with three vertices so far would lie before the first
  // one. 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and
  // 18446744073709551616 is 2^64, one more than an unsigned one holds. Content with zero bytes
  // gets an explicit length, or it would end at the first of them.
  const Case cases[] = {
      {"missing.obj", {}, "No such file or directory"},
      {"folder.ply", {}, "it is a directory"},
      {"mesh.xyz", {{"mesh.xyz", kTriangleObj}}, "unknown extension"},
      {"empty.stl", {{"empty.stl", ""}}, "the file is empty"},
      // truncated or malformed binary files
      {"truncated.ply",
       {{"truncated.ply", truncated_ply.str()}},
       "truncated: the file ends in element \"face\" 0 (of 1)"},
      {"huge.ply",
       {{"huge.ply", huge_ply.str()}},
       "truncated: the header declares 4000000000 \"vertex\" elements of at "
       "least 12 bytes each, but only 12 bytes are left"},
      {"truncated.stl",
       {{"truncated.stl", truncated_stl.str()}},
       "truncated: the header declares 2 triangles, which need 184 bytes, but "
       "the file has 134"},
      {"truncated.tn_tsf3d",
       {{"truncated.tn_tsf3d", truncated_native.str()}},
       "truncated: the header declares 3 vertices and 1 triangles"},
      {"glued.obj",
       {{"glued.obj", std::string("v 0 0 0\n\0\0\x01", 11)}},
       "binary data in a text file (a zero byte at offset 8)"},
      // malformed text
      {"word.obj",
       {{"word.obj", "v 0 0 0\nv 1 zero 0\n"}},
       "line 2: coordinate \"zero\" is not a number"},
      {"corner.obj",
       {{"corner.obj", std::string(kTriangleObj) + "f 1 2 x/1\n"}},
       "line 4: face corner \"x/1\" does not start with a vertex index"},
      {"type.ply",
       {{"type.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty flot x\n"
         "end_header\n0\n"}},
       "header line 4: unknown type \"flot\""},
      {"not.ply", {{"not.ply", "solid cube\n"}}, "not a PLY file"},
      {"colour.ply",
       {{"colour.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
         "property float y\nproperty float z\nproperty uchar red\n"
         "end_header\n0 0 0 510\n"}},
       "line 9 (element \"vertex\" 0 (of 1)): \"510\" is not within the range "
       "of its type (0 to 255)"},
      {"cut.stl",
       {{"cut.stl", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"}},
       "truncated: the file ends inside a facet"},
      {"short.off",
       {{"short.off", "OFF\n4 1 0\n0 0 0\n1 0 0\n"}},
       "truncated: the file ends after 2 of the 4 vertices the header "
       "declares"},
      {"huge.off",
       {{"huge.off", "OFF\n3000000000 1 0\n0 0 0\n"}},
       "truncated: the file ends after 1 of the 3000000000 vertices"},
      {"json.gltf", {{"json.gltf", "{ \"asset\": "}}, "cannot read it as glTF"},
      {"junk.glb",
       {{"junk.glb", std::string("glTF\x02\0\0\0\xff\xff\0\0", 12)}},
       "cannot read it as glTF"},
      // nothing to build
      {"lines.obj",
       {{"lines.obj", std::string(kTriangleObj) + "l 1 2 3\np 1\n"}},
       "the file has no triangles"},
      {"points.ply",
       {{"points.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
         "property float y\nproperty float z\nend_header\n0 0 0\n"}},
       "the file has no triangles"},
      {"collapsed.obj",
       {{"collapsed.obj", "v 0 0 0\nv 0 0 0\nv 1 0 0\nf 1 2 3\n"}},
       "no triangles left: all 1 have two corners at the same position"},
      // non-finite coordinates, named by the file's own vertex numbering
      {"nan.obj",
       {{"nan.obj", "v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n"}},
       "line 2: vertex 2 has a non-finite coordinate (1 nan 0)"},
      {"nan.ply",
       {{"nan.ply", nan_ply.str()}},
       "vertex 1 has a non-finite coordinate (1 nan 0)"},
      {"inf.stl",
       {{"inf.stl", inf_stl.str()}},
       "vertex 4 (facet 1, corner 1) has a non-finite coordinate (inf 0 0)"},
      {"inf.off",
       {{"inf.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 -inf\n3 0 1 2\n"}},
       "line 5: vertex 2 has a non-finite coordinate (0 1 -inf)"},
      {"nan.gltf",
       {{"nan.gltf", minimal_gltf("nan.bin", 3)},
        {"nan.bin", triangle_buffer({{0, 1, 2}}, nan)}},
       "vertex 0 has a non-finite coordinate (nan 0 0)"},
      // the native format holds any double: the host refuses it
      {"nan.tn_tsf3d",
       {{"nan.tn_tsf3d", nan_native.str()}},
       "vertex 2 has a non-finite coordinate (0 1 nan)"},
      // indices out of range
      {"index.obj",
       {{"index.obj", std::string(kTriangleObj) + "f 1 2 3\nf 1 2 9\n"}},
       "line 5: vertex index 9 out of range (3 vertices)"},
      {"zero.obj",
       {{"zero.obj", std::string(kTriangleObj) + "f 0 1 2\n"}},
       "line 4: vertex index 0 out of range"},
      {"back.obj",
       {{"back.obj", std::string(kTriangleObj) + "f -1 -2 -4\n"}},
       "line 4: vertex index -4 out of range (3 vertices so far)"},
      // past 64 bits: said as written, not as an integer it cannot be
      {"beyond_64_bits.obj",
       {{"beyond_64_bits.obj",
         std::string(kTriangleObj) + "f 1 2 9223372036854775808\n"}},
       "line 4: vertex index 9223372036854775808 out of range (3 vertices "
       "so far)"},
      {"beyond_64_bits.off",
       {{"beyond_64_bits.off",
         "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 9223372036854775808\n"}},
       "line 6: vertex index 9223372036854775808 is out of range"},
      {"beyond_64_bits.ply",
       {{"beyond_64_bits.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
         "property float y\nproperty float z\nelement face 1\n"
         "property list uchar uint vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n0 1 0\n3 0 1 18446744073709551616\n"}},
       "\"18446744073709551616\" is not within the range of its type (0 to "
       "4294967295)"},
      {"index.ply",
       {{"index.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
         "property float y\nproperty float z\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n0 1 0\n3 0 1 -1\n"}},
       "face 0 has vertex index -1, out of range (3 vertices)"},
      {"index.off",
       {{"index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n"}},
       "line 6: face 0 has vertex index 7, out of range (3 vertices)"},
      {"index.gltf",
       {{"index.gltf", minimal_gltf("index.bin", 6)},
        {"index.bin", triangle_buffer({{0, 1, 2, 0, 1, 5}})}},
       "mesh 0 primitive 0 has vertex index 5, out of range (3 vertices)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const auto& file : c.files) {
      // The rows share one directory and nothing is deleted between them, so each needs file names
      // of its own. The glTF rows write two files, the second being the buffer their JSON names.
      write_file(file.path, file.content);
    }
    const std::string message = load_error(c.path);
    EXPECT_THAT(message, HasSubstr(absl::StrCat("\"", c.path, "\": ")));
    EXPECT_THAT(message, HasSubstr(c.fragment));
    // The message has to fit on one line even where it quotes text from the file.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(LoadSurface, RefusesAFileItMayNotRead) {
  fixtures::ScopedWorkingDirectory directory;
  write_file("secret.obj", std::string(kTriangleObj) + "f 1 2 3\n");
  fs::permissions("secret.obj", fs::perms::none);
  // Root may open a file whatever its permissions say, so under root the load would succeed and
  // the test would fail without this.
  fixtures::as_unprivileged_user([] {
    EXPECT_THAT(load_error("secret.obj"),
                HasSubstr("cannot open it: Permission denied"));
  });
}

// -------------------------------------------------------------- bad output

TEST(SaveSurface, AFailedSaveLeavesNoFileBehind) {
  fixtures::ScopedWorkingDirectory directory;
  const auto surface = fixtures::tetrahedron();
  for (const auto& format : written_formats()) {
    SCOPED_TRACE(format.extension);
    const std::string in_missing =
        absl::StrCat("missing/out.", format.extension);
    EXPECT_THAT(save_error(*surface, in_missing),
                HasSubstr("No such file or directory"));
    const std::string folder = absl::StrCat("folder.", format.extension);
    fs::create_directory(folder);
    EXPECT_THAT(save_error(*surface, folder), HasSubstr("it is a directory"));
    // A writer that puts a temporary file next to its target, or into it, has to take it away
    // again when the save fails.
    EXPECT_TRUE(fs::is_empty(folder));
    // Removed so that the check below sees an empty working directory, and the next format starts
    // with one.
    fs::remove(folder);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(fs::is_empty(".")) << entries(".").front();
  }
}

TEST(SaveSurface, RefusesBeforeWritingAndKeepsTheOldFile) {
  fixtures::ScopedWorkingDirectory directory;
  const auto good = fixtures::tetrahedron();
  const auto not_finite = fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, std::nan(""), 0}},
       Point<3>{{0, 1, 0}}},
      {{{0, 1, 2}}});
  // 1e39 is finite as a double but above the largest 32-bit float, about 3.4e38. Formats of floats
  // have to refuse it, while OBJ and PLY can write it.
  const auto too_large = fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1e39, 0, 0}}, Point<3>{{0, 1, 0}}},
      {{{0, 1, 2}}});
  const Surface empty;
  struct Case {
    const char* path;
    // Null marks a row whose save has to succeed; the loop then saves too_large and reads it back.
    // The pointers refer to the surfaces above, which outlive the table.
    const Surface* surface;
    const char* fragment;
  };
  const Case cases[] = {
      {"out.xyz", good.get(), "unknown extension"},
      {"nan.off", not_finite.get(), "vertex 1 has a non-finite coordinate"},
      {"", good.get(), "empty file name"},
      {"nan.obj", not_finite.get(), "vertex 1 has a non-finite coordinate"},
      {"nan.tn_tsf3d", not_finite.get(),
       "vertex 1 has a non-finite coordinate"},
      {"nan.glb", not_finite.get(), "vertex 1 has a non-finite coordinate"},
      {"large.stl", too_large.get(),
       "vertex 1 has coordinate 1e+39, beyond the 32-bit floats"},
      {"large.obj", nullptr, nullptr},  // doubles: written
      {"large.ply", nullptr, nullptr},
      {"empty.stl", &empty, "the surface has no triangles"},
      {"empty.tn_tsf3d", &empty, "the surface has no triangles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.surface == nullptr) {
      save_surface(*too_large, c.path);
      EXPECT_EQ(load_surface(c.path)->point(1).value(0), 1e39);
      continue;
    }
    if (*c.path != '\0') {
      // An old file with known content stands at the path first. If the save opened its target
      // before checking the surface, the old content would be gone by the time it refused. An
      // empty path has no such file, so that row checks only the message.
      write_file(c.path, "old");
    }
    const std::string message = save_error(*c.surface, c.path);
    EXPECT_THAT(message, HasSubstr(absl::StrCat("\"", c.path, "\": ")));
    EXPECT_THAT(message, HasSubstr(c.fragment));
    if (*c.path != '\0') {
      EXPECT_EQ(fixtures::read_file(c.path), "old");
    }
  }
}

// the lists of extensions are what a user reads to pick another name
TEST(FormatMessages, NameEveryFormatInTheirLists) {
  fixtures::ScopedWorkingDirectory directory;
  const auto good = fixtures::tetrahedron();
  // The whole message is compared, so the order of the extensions counts too. A new format has to
  // be added to this text and, if it can be read, to the one below.
  EXPECT_EQ(save_error(*good, "out.xyz"),
            "cannot save \"out.xyz\": unknown extension (written: .obj, .ply, "
            ".stl, .off, .gltf, .glb, .tn_tsf3d)");
  write_file("mesh.xyz", kTriangleObj);
  EXPECT_EQ(load_error("mesh.xyz"),
            "cannot load \"mesh.xyz\": unknown extension (known: .obj, .ply, "
            ".stl, .off, .gltf, .glb, .tn_tsf3d)");
}

TEST(SaveSurface, ReplacesAnExistingFile) {
  fixtures::ScopedWorkingDirectory directory;
  for (const auto& format : written_formats()) {
    const std::string path = absl::StrCat("mesh.", format.extension);
    write_file(path, "old");
    save_surface(*fixtures::octahedron(), path);
    // The 8 triangles of the octahedron show that the new content is there, as "old" is not a mesh
    // in any of these formats.
    EXPECT_EQ(load_surface(path)->nb_polygons(), 8u) << path;
  }
  // One file for each format and nothing more: a backup of the old file or a leftover temporary
  // one would raise the count.
  EXPECT_EQ(entries(".").size(), written_formats().size());
}

}  // namespace
}  // namespace host
}  // namespace varnel
