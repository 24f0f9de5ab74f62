/*
 * Tests saving a triangulated surface to a binary file and loading it back, by comparing whole
 * files with bytes built by hand. Small writers build a valid tetrahedron file, which the refusal
 * cases then damage in one place each. Each test runs in a fresh folder of its own, so a listing
 * of that folder shows whether a save left a temporary file behind. The failure tests expect a
 * TarnicException whose text holds the quoted path and the cause, and check what remains on disk
 * afterwards.
 */
#include "platform/mesh/surface/triangulated_surface_io.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#include <csignal>
#endif

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/exclusive_file.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testing::HasSubstr;

// Comparing the representation separates -0. from 0. and lets a NaN equal itself when its sign and
// payload match, neither of which == on doubles does.
std::uint64_t bits(double value) {
  std::uint64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

// The wording of a system error depends on the platform, so expected messages are built from the
// error number instead of being written out.
std::string reason(int error) { return std::generic_category().message(error); }

// The ASSERT leaves only this function: the failure is recorded, but the calling test goes on.
void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened gives an empty result, not an error, so a missing file shows up as
// a difference in the caller's comparison.
Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// little-endian writers for hand-made files; the layout itself is pinned
// byte for byte by ExactBytes
void set_u32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
  // Shifting the value, not copying its memory, gives the same bytes on any host: 0x01020304 is
  // stored as 04 03 02 01. The vector must already reach offset + 4, as operator[] checks nothing.
  for (int i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

void set_f64(Bytes& bytes, std::size_t offset, double value) {
  const std::uint64_t b = bits(value);
  for (int i = 0; i < 8; ++i) {
    bytes[offset + i] = static_cast<unsigned char>(b >> (8 * i));
  }
}

// The counts are written as given, with no body behind them, which lets a test claim billions of
// elements in a file of 20 bytes.
Bytes header(std::uint32_t nb_vertices, std::uint32_t nb_triangles) {
  Bytes bytes{'T', 'N', 'T', 'S', 'F', '3', 'D', '\0'};
  // Grows the 8 magic bytes to the full header before the fields are set, since set_u32 writes
  // only into bytes that exist.
  bytes.resize(20);
  set_u32(bytes, 8, 1);
  set_u32(bytes, 12, nb_vertices);
  set_u32(bytes, 16, nb_triangles);
  return bytes;
}

// fixtures::tetrahedron() as a file: 20 + 4 * 24 + 4 * 12 = 164 bytes
constexpr std::size_t TETRA_POINTS = 20;
// Byte 116, just past the four points of 24 bytes each.
constexpr std::size_t TETRA_TRIANGLES = 20 + 4 * 24;

// Points and triangles must keep the order of fixtures::tetrahedron(): tests compare this image
// with a saved tetrahedron byte by byte, and the loaded image with the fixture.
Bytes tetrahedron_image() {
  Bytes bytes = header(4, 4);
  bytes.resize(164);
  const double points[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const std::uint32_t triangles[4][3] = {
      {0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  for (std::size_t v = 0; v < 4; ++v) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Coordinate 1 of vertex 2, for example, lies at 20 + 48 + 8 = 76.
      set_f64(bytes, TETRA_POINTS + 24 * v + 8 * c, points[v][c]);
    }
  }
  for (std::size_t t = 0; t < 4; ++t) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Corner 1 of triangle 2, for example, lies at 116 + 24 + 4 = 144.
      set_u32(bytes, TETRA_TRIANGLES + 12 * t + 4 * c, triangles[t][c]);
    }
  }
  return bytes;
}

// every point bit for bit and every triangle, in order
void expect_same(const TriangulatedSurface<3>& actual,
                 const TriangulatedSurface<3>& expected) {
  // The counts are fatal checks because the loops below run to the expected counts and would
  // otherwise index past the end of a smaller surface.
  ASSERT_EQ(actual.nb_vertices(), expected.nb_vertices());
  ASSERT_EQ(actual.nb_polygons(), expected.nb_polygons());
  for (index_t v = 0; v < expected.nb_vertices(); ++v) {
    for (index_t c = 0; c < 3; ++c) {
      EXPECT_EQ(bits(actual.point(v).value(c)),
                bits(expected.point(v).value(c)))
          << "vertex " << v << " coordinate " << c;
    }
  }
  for (index_t t = 0; t < expected.nb_polygons(); ++t) {
    EXPECT_EQ(actual.polygon_vertices(t), expected.polygon_vertices(t))
        << "triangle " << t;
  }
  EXPECT_TRUE(fixtures::is_consistent(actual));
}

class TriangulatedSurfaceSerialization : public testing::Test {
 protected:
  void SetUp() override {
    // unique per run: other builds may run the same test at the same time
    std::random_device entropy;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // create_directories returns false when the folder is already there, so a name that is taken
    // leads to another random number. Other failures throw and end the loop.
    do {
      dir_ = fs::path(testing::TempDir()) /
             absl::StrCat("tsf_io_", info->name(), "_", entropy());
    } while (!fs::create_directories(dir_));
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail a test that has passed.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Only builds the name; nothing is created.
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }

  // Lists one level, the test's own folder when no name is given. Directory order is unspecified,
  // so the names are sorted to compare with a fixed list.
  std::vector<std::string> entries(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(TriangulatedSurfaceSerialization, ExactBytes) {
  // 0.1 has a different byte in every position that matters
  const auto surface = fixtures::make_surface(
      {Point<3>{{1., -2., 0.1}}, Point<3>{{0., 0., 0.}}, Point<3>{{0.5, 0, 0}}},
      {{{2, 0, 1}}});
  // 20 bytes of header, 3 * 24 of points and 12 of triangle make 104. The triangle must be stored
  // from the corner it starts with, 2 0 1, not rotated to begin at 0.
  const Bytes expected{'T',  'N',  'T',  'S',  'F',  '3',  'D',  0,  // magic
                       1,    0,    0,    0,                          // version
                       3,    0,    0,    0,                          // vertices
                       1,    0,    0,    0,  // triangles
                       0,    0,    0,    0,    0,    0,    0xF0, 0x3F,  // 1.0
                       0,    0,    0,    0,    0,    0,    0,    0xC0,  // -2.0
                       0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F,  // 0.1
                       0,    0,    0,    0,    0,    0,    0,    0,     //
                       0,    0,    0,    0,    0,    0,    0,    0,     //
                       0,    0,    0,    0,    0,    0,    0,    0,     //
                       0,    0,    0,    0,    0,    0,    0xE0, 0x3F,  // 0.5
                       0,    0,    0,    0,    0,    0,    0,    0,     //
                       0,    0,    0,    0,    0,    0,    0,    0,     //
                       2,    0,    0,    0,    0,    0,    0,    0,
                       1,    0,    0,    0};
  const std::string file = path("one.tn_tsf3d");
  save_triangulated_surface(*surface, file);
  EXPECT_EQ(read_bytes(file), expected);

  // Loading the handwritten bytes, not the saved file, keeps a mistake shared by save and load
  // from cancelling out.
  write_bytes(path("hand.tn_tsf3d"), expected);
  expect_same(*load_triangulated_surface(path("hand.tn_tsf3d")), *surface);
}

TEST_F(TriangulatedSurfaceSerialization, RoundTrip) {
  // Covers a negative zero, the smallest subnormal, and the largest and smallest normal doubles,
  // which a detour through text or float could alter.
  const auto bit_patterns =
      fixtures::make_surface({Point<3>{{-0., 5e-324, DBL_MAX}},
                              Point<3>{{-DBL_MAX, 0.1, 3.141592653589793}},
                              Point<3>{{1e-300, -1e300, DBL_MIN}}},
                             {{{0, 1, 2}}});
  // any double is stored as it is, a NaN's sign and payload too
  double payload_nan;
  // Sign bit set, exponent all ones, quiet bit set and 0xABCDEF in the low bits. It is copied in
  // by memcpy because no arithmetic is sure to produce a chosen payload.
  const std::uint64_t payload_bits = 0xFFF8000000ABCDEFULL;
  std::memcpy(&payload_nan, &payload_bits, sizeof payload_nan);
  const double inf = std::numeric_limits<double>::infinity();
  const auto not_finite = fixtures::make_surface(
      {Point<3>{{std::nan(""), 0., 1.}}, Point<3>{{inf, -inf, payload_nan}},
       Point<3>{{0., 1., 0.}}, Point<3>{{-std::nan(""), 0., 0.}}},
      {{{0, 1, 2}}});
  // No elements still means a file of 20 bytes, a bare header. A file of zero bytes is refused
  // instead, as RefusesBadFiles checks.
  const auto empty = fixtures::make_surface({}, {});
  const auto grid = fixtures::grid(5, 3, 0.3);
  const auto bow_tie = fixtures::bow_tie();
  for (const auto* surface : {bit_patterns.get(), not_finite.get(), empty.get(),
                              grid.get(), bow_tie.get()}) {
    // The name is the same on each pass, so later saves also replace an earlier file, and the size
    // check would show any bytes left over from a longer one.
    const std::string file = path("surface.tn_tsf3d");
    save_triangulated_surface(*surface, file);
    EXPECT_EQ(fs::file_size(file), 20u + 24u * surface->nb_vertices() +
                                       12u * surface->nb_polygons());
    expect_same(*load_triangulated_surface(file), *surface);
  }
}

TEST_F(TriangulatedSurfaceSerialization, SavesOnlyLiveElementsRenumbered) {
  TriangulatedSurface<3> surface;
  auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
  for (int v = 0; v < 7; ++v) {
    builder->create_vertex(Point<3>{{v + 0.25, -v * 1.5, 0.}});
  }
  builder->create_triangle({{0, 1, 3}});
  builder->create_triangle({{1, 4, 3}});
  builder->create_triangle({{3, 4, 5}});
  // Leaves 0 1 3 and 3 4 5, so vertices 1 and 4 are each still used by one triangle. Vertex 2 was
  // never in any, which is why it can go as isolated.
  builder->delete_triangle(1);
  builder->delete_isolated_vertex(2);
  // vertex 6 stays live though isolated

  const std::string file = path("removed.tn_tsf3d");
  save_triangulated_surface(surface, file);
  const auto loaded = load_triangulated_surface(file);
  // old 0 1 3 4 5 6 -> new 0 1 2 3 4 5
  const auto expected = fixtures::make_surface(
      {Point<3>{{0.25, 0., 0.}}, Point<3>{{1.25, -1.5, 0.}},
       Point<3>{{3.25, -4.5, 0.}}, Point<3>{{4.25, -6., 0.}},
       Point<3>{{5.25, -7.5, 0.}}, Point<3>{{6.25, -9., 0.}}},
      {{{0, 1, 2}}, {{2, 3, 4}}});
  expect_same(*loaded, *expected);
  EXPECT_EQ(loaded->nb_active_vertices(), 6u);
  EXPECT_EQ(loaded->nb_active_polygons(), 2u);
  // New vertex 2 is old vertex 3, the one corner both remaining triangles share; new vertex 5 is
  // old vertex 6, which has none.
  EXPECT_EQ(loaded->polygons_around_vertex(2).size(), 2u);
  EXPECT_TRUE(loaded->polygons_around_vertex(5).empty());
}

struct CorruptCase {
  const char* name;
  // makes whatever the loader will find at the path
  std::function<void(const std::string& path)> prepare;
  // Only a part of the message; the test checks for the quoted path separately.
  std::string fragment;
};

// The change is captured by copy because the returned function runs later, when the argument is
// gone. Each run damages a fresh image, so cases do not add up.
std::function<void(const std::string&)> image(
    const std::function<void(Bytes&)>& change) {
  return [change](const std::string& path) {
    Bytes bytes = tetrahedron_image();
    change(bytes);
    write_bytes(path, bytes);
  };
}

std::function<void(const std::string&)> raw(const Bytes& bytes) {
  return [bytes](const std::string& path) { write_bytes(path, bytes); };
}

TEST_F(TriangulatedSurfaceSerialization, RefusesBadFiles) {
  // Sizes in the messages follow 20 + 24 * vertices + 12 * triangles. The huge counts give 20 + 36
  // * 4294967295 = 154618822640, which needs 64 bits. The cut at TETRA_POINTS + 53 leaves 73
  // bytes, short of the 116 where the points end. Index 4 is the first invalid one for 4 vertices,
  // and the repeated corner turns triangle 0 3 2 into 0 3 0.
  const std::vector<CorruptCase> cases = {
      {"empty", raw({}), "the file is empty"},
      {"not ours, short", raw({'a', 'b', 'c'}), "bad magic"},
      {"bad magic", image([](Bytes& b) { b[3] = 'X'; }), "bad magic"},
      {"truncated header", image([](Bytes& b) { b.resize(12); }),
       "truncated header: 12 bytes"},
      {"wrong version", image([](Bytes& b) { set_u32(b, 8, 2); }),
       "unsupported version 2"},
      {"truncated points", image([](Bytes& b) { b.resize(TETRA_POINTS + 53); }),
       "need 164 bytes, but the file has 73 bytes (it ends inside the points)"},
      {"truncated triangles", image([](Bytes& b) { b.resize(163); }),
       "but the file has 163 bytes (it ends inside the triangles)"},
      {"trailing bytes", image([](Bytes& b) {
         // Makes 167 bytes where the counts account for 164.
         b.insert(b.end(), {0, 0, 0});
       }),
       "3 trailing bytes"},
      {"huge counts", raw(header(0xFFFFFFFF, 0xFFFFFFFF)),
       "which need 154618822640 bytes, but the file has 20 bytes"},
      // 12 * 2^30 wraps to 0 in 32 bits
      {"counts wrapping 32 bits", raw(header(0, 1u << 30)),
       "which need 12884901908 bytes, but the file has 20 bytes"},
      {"index out of range",
       image([](Bytes& b) { set_u32(b, TETRA_TRIANGLES + 12 * 2 + 4, 4); }),
       "triangle 2 has vertex index 4, out of range (4 vertices)"},
      {"repeated corner",
       image([](Bytes& b) { set_u32(b, TETRA_TRIANGLES + 12 * 3 + 8, 0); }),
       "triangle 3 repeats vertex 0"},
      {"directory", [](const std::string& path) { fs::create_directory(path); },
       "it is a directory"},
      {"missing", [](const std::string&) {}, reason(ENOENT)},
  };
  // the untouched image loads: each case fails for its own change only
  image([](Bytes&) {})(path("valid.tn_tsf3d"));
  expect_same(*load_triangulated_surface(path("valid.tn_tsf3d")),
              *fixtures::tetrahedron());

  int index = 0;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // A name of its own for each case, so that the missing file is really missing and the
    // directory can be created.
    const std::string file = path(absl::StrCat("case", index++, ".tn_tsf3d"));
    test_case.prepare(file);
    try {
      load_triangulated_surface(file);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const TarnicException& error) {
      EXPECT_THAT(error.what(), HasSubstr(absl::StrCat("\"", file, "\"")));
      EXPECT_THAT(error.what(), HasSubstr(test_case.fragment));
    }
  }
}

TEST_F(TriangulatedSurfaceSerialization, SaveReplacesAnExistingFile) {
  const std::string file = path("surface.tn_tsf3d");
  save_triangulated_surface(*fixtures::grid(4, 4), file);
  const auto tetrahedron = fixtures::tetrahedron();
  save_triangulated_surface(*tetrahedron, file);
  // Equality of the whole file also rules out remains of the grid after the tetrahedron's last
  // byte.
  EXPECT_EQ(read_bytes(file), tetrahedron_image());
  EXPECT_EQ(entries(), std::vector<std::string>{"surface.tn_tsf3d"});
}

TEST_F(TriangulatedSurfaceSerialization, SaveOntoAFileHeldOpen) {
  const std::string file = path("surface.tn_tsf3d");
  const Bytes old{'o', 'l', 'd'};
  write_bytes(file, old);
  std::ifstream reader(file, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
#ifdef _WIN32
  // Windows replaces no file that is open: the save fails, naming the file
  // and the reason, and leaves the old file and no temporary one
  try {
    save_triangulated_surface(*fixtures::tetrahedron(), file);
    ADD_FAILURE() << "no exception";
  } catch (const TarnicException& error) {
    EXPECT_THAT(error.what(), HasSubstr(absl::StrCat("\"", file, "\"")));
    EXPECT_THAT(error.what(), HasSubstr("cannot rename"));
    EXPECT_THAT(error.what(), HasSubstr("Permission denied"));
  }
  reader.close();
  EXPECT_EQ(read_bytes(file), old);
#else
  // elsewhere the name moves to the new file; the reader keeps the old one
  save_triangulated_surface(*fixtures::tetrahedron(), file);
  // Nothing was read before the save, so these bytes come from the file the reader opened,
  // although its name now leads to another.
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(reader), {}), old);
  EXPECT_EQ(read_bytes(file), tetrahedron_image());
#endif
  EXPECT_EQ(entries(), std::vector<std::string>{"surface.tn_tsf3d"});
}

TEST_F(TriangulatedSurfaceSerialization, ExclusiveCreationLeavesATakenName) {
  const std::string taken = path("taken");
  const Bytes old{'o', 'l', 'd'};
  write_bytes(taken, old);
  // Cleared so that EEXIST below can only come from this call, not from an earlier failure.
  errno = 0;
  std::FILE* refused = create_exclusive_file(taken);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(errno, EEXIST);
  // Reached only if the check above failed; the handle is then closed so it does not leak.
  if (refused != nullptr) {
    std::fclose(refused);
  }
  EXPECT_EQ(read_bytes(taken), old);
  // a free name is created and written as bytes, no line end translated
  const std::string fresh = path("fresh");
  std::FILE* created = create_exclusive_file(fresh);
  ASSERT_NE(created, nullptr) << reason(errno);
  EXPECT_GE(std::fputs("a\nb", created), 0);
  // Closing flushes the buffer, so it must come before the file is read back.
  EXPECT_EQ(std::fclose(created), 0);
  EXPECT_EQ(read_bytes(fresh), (Bytes{'a', '\n', 'b'}));
}

TEST_F(TriangulatedSurfaceSerialization, SaveOntoADirectoryFailsCleanly) {
  const std::string file = path("surface.tn_tsf3d");
  fs::create_directory(file);
  try {
    save_triangulated_surface(*fixtures::tetrahedron(), file);
    ADD_FAILURE() << "no exception";
  } catch (const TarnicException& error) {
    EXPECT_THAT(error.what(), HasSubstr(absl::StrCat("\"", file, "\"")));
    // The failure is reported at the rename, after the data was written elsewhere, so the listing
    // below also checks that this other file was removed.
    EXPECT_THAT(error.what(), HasSubstr("cannot rename"));
    EXPECT_THAT(error.what(), HasSubstr(reason(EISDIR)));
  }
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(entries(), std::vector<std::string>{"surface.tn_tsf3d"});
  EXPECT_TRUE(entries("surface.tn_tsf3d").empty());
}

TEST_F(TriangulatedSurfaceSerialization, SaveIntoAMissingFolderFails) {
  const std::string file = path("missing/surface.tn_tsf3d");
  try {
    save_triangulated_surface(*fixtures::tetrahedron(), file);
    ADD_FAILURE() << "no exception";
  } catch (const TarnicException& error) {
    EXPECT_THAT(error.what(), HasSubstr(absl::StrCat("\"", file, "\"")));
    EXPECT_THAT(error.what(), HasSubstr(reason(ENOENT)));
  }
  // The save must not create the missing folder, nor put a file in the parent instead.
  EXPECT_TRUE(entries().empty());
}

TEST_F(TriangulatedSurfaceSerialization, WriteErrorKeepsTheOldFile) {
#if !defined(__unix__)
  GTEST_SKIP() << "needs a limit on the size of a process's files "
                  "(setrlimit), which Windows has not";
#else
  const std::string file = path("surface.tn_tsf3d");
  const Bytes old{'o', 'l', 'd'};
  // Written before the limit is lowered, as the limit holds for the whole process.
  write_bytes(file, old);
  // a file size limit makes the writes fail with EFBIG instead of a signal
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process, and the whole test run with it.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. A process without privileges could not raise the hard one
  // again to restore it.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  try {
    // The grid's file must exceed 4096 bytes for the limit to be met; at 24 bytes a vertex, 170
    // vertices are enough (20 + 4080 = 4100).
    save_triangulated_surface(*fixtures::grid(20, 20), file);
    ADD_FAILURE() << "no exception";
  } catch (const TarnicException& error) {
    EXPECT_THAT(error.what(), HasSubstr(absl::StrCat("\"", file, "\"")));
    EXPECT_THAT(error.what(), HasSubstr(reason(EFBIG)));
  }
  // The limit goes back before the signal's handling, so at no point does the default action meet
  // the small limit. Later tests in this process write files too and need both restored.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(read_bytes(file), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"surface.tn_tsf3d"});
#endif
}

}  // namespace
}  // namespace varnel
