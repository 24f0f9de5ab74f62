/*
 * Builds the meshes that tests run on, along with sine and cosine for repeatable coordinates and
 * helpers for a test's files and log messages. The generators list points and corner triples and
 * hand both to make_surface, so a triangle's indices are positions in the point list and the order
 * of the pushes matters. Two paths differ: copies start from live_arrays, and portable_sheet moves
 * the vertices of a finished grid. ScopedWorkingDirectory and LogCapture change state of the whole
 * process, the current directory and the logger's settings, so their lifetimes should nest and not
 * overlap across threads.
 */
#include "fixtures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/mesh/basic/logger.h"

#include "platform/mesh/surface/live_arrays.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_invariants.h"

namespace varnel {
namespace fixtures {

// All vertices go in before the first triangle, because a triangle names its corners by index and
// vertex i is the i-th point created.
std::unique_ptr<Surface> make_surface(
    const std::vector<Point<3>>& points,
    const std::vector<std::array<index_t, 3>>& triangles) {
  auto surface = std::make_unique<Surface>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const auto& p : points) {
    builder->create_vertex(p);
  }
  for (const auto& t : triangles) {
    builder->create_triangle(t);
  }
  return surface;
}

std::unique_ptr<Surface> copy(const Surface& surface) {
  // Multiplying by 1 returns every finite double unchanged, so coordinates compare equal to the
  // input's; only points and triangles are carried over.
  return scaled_copy(surface, 1.);  // exact
}

std::unique_ptr<Surface> scaled_copy(const Surface& surface, double factor) {
  MeshArrays arrays = live_arrays(surface);
  for (auto& p : arrays.points) {
    for (double& c : p) {
      c *= factor;
    }
  }
  auto result = std::make_unique<Surface>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*result);
  for (const auto& p : arrays.points) {
    builder->create_vertex(Point<3>(p));
  }
  for (const auto& corners : arrays.triangles) {
    builder->create_triangle(corners);
  }
  return result;
}

std::unique_ptr<Surface> tetrahedron() {
  // Corners run counter-clockwise seen from outside: (0, 2, 1) gives (0,1,0) × (1,0,0) = (0,0,-1),
  // pointing away from vertex 3. Each edge is used once in either direction.
  return make_surface({Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
                       Point<3>{{0, 1, 0}}, Point<3>{{0, 0, 1}}},
                      {{{0, 2, 1}}, {{0, 1, 3}}, {{1, 2, 3}}, {{0, 3, 2}}});
}

std::unique_ptr<Surface> octahedron() {
  // 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z; outward orientation
  return make_surface(
      {Point<3>{{1, 0, 0}}, Point<3>{{-1, 0, 0}}, Point<3>{{0, 1, 0}},
       Point<3>{{0, -1, 0}}, Point<3>{{0, 0, 1}}, Point<3>{{0, 0, -1}}},
      {{{0, 2, 4}},
       {{2, 1, 4}},
       {{1, 3, 4}},
       {{3, 0, 4}},
       {{2, 0, 5}},
       {{1, 2, 5}},
       {{3, 1, 5}},
       {{0, 3, 5}}});
}

std::unique_ptr<Surface> grid(index_t nx, index_t ny, double spacing) {
  std::vector<Point<3>> points;
  for (index_t j = 0; j <= ny; ++j) {
    for (index_t i = 0; i <= nx; ++i) {
      points.push_back(Point<3>{{i * spacing, j * spacing, 0.}});
    }
  }
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t j = 0; j < ny; ++j) {
    for (index_t i = 0; i < nx; ++i) {
      // The lower left corner of square (i, j). With nx = 3, square (1, 1) has v = 5 and gives (5,
      // 6, 10) and (5, 10, 9), both counter-clockwise seen from above.
      const index_t v = j * (nx + 1) + i;
      triangles.push_back({{v, v + 1, v + nx + 2}});
      triangles.push_back({{v, v + nx + 2, v + nx + 1}});
    }
  }
  return make_surface(points, triangles);
}

std::unique_ptr<Surface> floor_and_wall(index_t n, double bowl, double height,
                                        index_t rows) {
  // The division is done in integers, so the middle falls on a grid line even for an odd n: 5
  // gives 2, off centre.
  const double middle = n / 2;
  const auto floor_height = [&](double x, double y) {
    return bowl * ((x - middle) * (x - middle) + (y - middle) * (y - middle));
  };
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      points.push_back(Point<3>{{double(i), double(j), floor_height(i, j)}});
    }
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      const index_t v = j * (n + 1) + i;
      triangles.push_back({{v, v + 1, v + n + 2}});
      triangles.push_back({{v, v + n + 2, v + n + 1}});
    }
  }
  // the wall's rows from the bottom, each its own vertices
  const index_t wall = static_cast<index_t>(points.size());
  for (index_t k = 0; k <= rows; ++k) {
    for (index_t i = 0; i <= n; ++i) {
      // For k = 0 the added height is 0, so the bottom row lies exactly on the floor's middle row
      // while keeping its own indices: with n = 4 the wall starts at 25, and its vertex 26 shares
      // the position of floor vertex 11. `rows` must be at least 1, as it divides.
      points.push_back(Point<3>{
          {double(i), middle, floor_height(i, middle) + height * k / rows}});
    }
  }
  for (index_t k = 0; k < rows; ++k) {
    for (index_t i = 0; i < n; ++i) {
      const index_t v = wall + k * (n + 1) + i;
      triangles.push_back({{v, v + 1, v + n + 2}});
      triangles.push_back({{v, v + n + 2, v + n + 1}});
    }
  }
  return make_surface(points, triangles);
}

std::unique_ptr<Surface> cut_quad() {
  return make_surface({Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
                       Point<3>{{1, 1, 0}}, Point<3>{{0, 1, 0}}},
                      {{{0, 1, 2}}, {{0, 2, 3}}});
}

// The first and third triangles both run along the edge from 0 to 1, so no orientation of the
// three is consistent across it.
std::unique_ptr<Surface> three_triangles_on_edge() {
  return make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}}, Point<3>{{0.5, 1, 0}},
       Point<3>{{0.5, -1, 0}}, Point<3>{{0.5, 0, 1}}},
      {{{0, 1, 2}}, {{1, 0, 3}}, {{0, 1, 4}}});
}

std::unique_ptr<Surface> bow_tie() {
  return make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 1, 0}}, Point<3>{{-1, 1, 0}},
       Point<3>{{-1, -1, 0}}, Point<3>{{1, -1, 0}}},
      {{{0, 1, 2}}, {{0, 3, 4}}});
}

std::unique_ptr<Surface> crossing_disc() {
  constexpr double pi = 3.14159265358979323846;
  std::vector<Point<3>> points{Point<3>{{-2, 0, 1.2}}, Point<3>{{2, 0, 0}}};
  const double heights[8] = {0.4, -0.4, -0.4, 0.3, 0.2, 0.2, -0.2, 0.1};
  for (int k = 0; k < 8; ++k) {
    const double angle = k * pi / 4.;
    points.push_back(
        Point<3>{{8. * std::cos(angle), 8. * std::sin(angle), heights[k]}});
  }
  // An upright triangle in the plane y = 0.2, from z = 0.25 to 1.05. At (3.2, 0.2) the disc's
  // triangle (1, 2, 3) passes at z of about 0.06, below it; (0, 2, 3) would pass at about 0.75,
  // through it. Changing a height or one of these points can undo that.
  points.push_back(Point<3>{{3, 0.2, 0.25}});
  points.push_back(Point<3>{{3.4, 0.2, 0.25}});
  points.push_back(Point<3>{{3.2, 0.2, 1.05}});
  // ring vertex k at angle 45k degrees is 2 + k
  return make_surface(points, {{{0, 1, 4}},
                               {{1, 0, 8}},
                               {{1, 8, 9}},
                               {{1, 9, 2}},
                               {{1, 2, 3}},
                               {{1, 3, 4}},
                               {{0, 4, 5}},
                               {{0, 5, 6}},
                               {{0, 6, 7}},
                               {{0, 7, 8}},
                               {{10, 11, 12}}});
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// the terms of sin and cos to x^17 and x^18: beyond, below 2^-60 of the
// sum on [-π/4, π/4]; the coefficients are constants, folded alike by every
// compiler
double sin_series(double x) {
  const double x2 = x * x;
  double sum = 1. / 355687428096000.;  // 1/17!
  // Horner's scheme from the highest power down: after the first step sum is -1/15! + x²/17!,
  // after the last it starts with -1/6. The order of the factors is therefore the order of the
  // powers.
  for (const double factor :
       {-1. / 1307674368000., 1. / 6227020800., -1. / 39916800., 1. / 362880.,
        -1. / 5040., 1. / 120., -1. / 6.}) {
    sum = sum * x2 + factor;
  }
  return x + x * x2 * sum;
}

double cos_series(double x) {
  const double x2 = x * x;
  double sum = 1. / 6402373705728000.;  // 1/18!
  for (const double factor :
       {-1. / 20922789888000., 1. / 87178291200., -1. / 479001600.,
        1. / 3628800., -1. / 40320., 1. / 720., -1. / 24., 1. / 2.}) {
    // The signs are opposite to those of the cosine series, since the sum is subtracted from 1 at
    // the end: 1 - x² (1/2 - x²/24 + ...).
    sum = sum * x2 + factor;
  }
  return 1. - x2 * sum;
}

// the angle as quarter turns and a rest in [-π/4, π/4]; nearbyint rounds
// exactly
std::pair<int, double> quarter_turns(double angle) {
  const double turns = std::nearbyint(angle / (kPi / 2.));
  // fmod keeps the sign of `turns`, so 4 is added before the remainder: -1 turn becomes 3, and 4
  // turns become 0. Reducing before the cast also keeps a large count of turns out of the int.
  const int quadrant = static_cast<int>(std::fmod(turns, 4.) + 4.) % 4;
  return {quadrant, angle - turns * (kPi / 2.)};
}

}  // namespace

// Adding a quarter turn takes sin to cos, cos to -sin and so on, hence the four cases. For 2.5 the
// quadrant is 2 and the rest about -0.642, and -sin(-0.642) is about 0.598, the sine of 2.5.
double portable_sin(double angle) {
  const auto [quadrant, rest] = quarter_turns(angle);
  switch (quadrant) {
    case 0:
      return sin_series(rest);
    case 1:
      return cos_series(rest);
    case 2:
      return -sin_series(rest);
    default:
      return -cos_series(rest);
  }
}

// At kPi / 2 the sum is exactly kPi, two quarter turns with rest 0, so the result is a true zero
// and not a tiny remainder.
double portable_cos(double angle) { return portable_sin(angle + kPi / 2.); }

std::unique_ptr<Surface> thick_bowl() {
  constexpr double pi = kPi;
  constexpr index_t kRings = 6;
  constexpr index_t kAround = 8;
  constexpr index_t kCap = 1 + kRings * kAround;
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  // outer cap 0..48 facing out, inner cap 49..97 facing in; ring kRings is
  // the rim at the equator
  for (const double radius : {10., 9.9}) {
    points.push_back(Point<3>{{0, 0, -radius}});
    for (index_t ring = 1; ring <= kRings; ++ring) {
      const double polar = pi / 2. * ring / kRings;
      for (index_t k = 0; k < kAround; ++k) {
        const double angle = 2. * pi * k / kAround;
        points.push_back(
            Point<3>{{radius * portable_sin(polar) * portable_cos(angle),
                      radius * portable_sin(polar) * portable_sin(angle),
                      -radius * portable_cos(polar)}});
      }
    }
  }
  // Rings count from 1, as the pole is cap * kCap itself, and k wraps round: at(1, 6, 8) is 49 + 1
  // + 40 + 0 = 90, the same vertex as at(1, 6, 0).
  const auto at = [](index_t cap, index_t ring, index_t k) {
    return cap * kCap + 1 + (ring - 1) * kAround + k % kAround;
  };
  for (index_t cap = 0; cap < 2; ++cap) {
    // the inner cap is the outer one turned inside out
    const auto add = [&](index_t a, index_t b, index_t c) {
      triangles.push_back(cap == 0 ? std::array<index_t, 3>{{a, b, c}}
                                   : std::array<index_t, 3>{{a, c, b}});
    };
    for (index_t k = 0; k < kAround; ++k) {
      // The fan runs along ring 1 from k + 1 to k, the squares beyond it from k to k + 1;
      // neighbours agree on their outer side only when they use a shared edge in opposite
      // directions.
      add(cap * kCap, at(cap, 1, k + 1), at(cap, 1, k));
      for (index_t ring = 1; ring < kRings; ++ring) {
        add(at(cap, ring, k), at(cap, ring, k + 1), at(cap, ring + 1, k + 1));
        add(at(cap, ring, k), at(cap, ring + 1, k + 1), at(cap, ring + 1, k));
      }
    }
  }
  for (index_t k = 0; k < kAround; ++k) {
    // The strip takes the outer rim from k to k + 1 and the inner rim from k + 1 to k, each
    // against the direction of its cap's last triangles, which closes the surface with one
    // orientation.
    triangles.push_back(
        {{at(0, kRings, k), at(0, kRings, k + 1), at(1, kRings, k + 1)}});
    triangles.push_back(
        {{at(0, kRings, k), at(1, kRings, k + 1), at(1, kRings, k)}});
  }
  return make_surface(points, triangles);
}

std::unique_ptr<Surface> nested_icospheres(index_t level) {
  const double t = (1. + std::sqrt(5.)) / 2.;
  std::vector<std::array<double, 3>> unit{
      {{-1, t, 0}}, {{1, t, 0}}, {{-1, -t, 0}}, {{1, -t, 0}},
      {{0, -1, t}}, {{0, 1, t}}, {{0, -1, -t}}, {{0, 1, -t}},
      {{t, 0, -1}}, {{t, 0, 1}}, {{-t, 0, -1}}, {{-t, 0, 1}}};
  std::vector<std::array<index_t, 3>> faces{
      {{0, 11, 5}}, {{0, 5, 1}},  {{0, 1, 7}},   {{0, 7, 10}}, {{0, 10, 11}},
      {{1, 5, 9}},  {{5, 11, 4}}, {{11, 10, 2}}, {{10, 7, 6}}, {{7, 1, 8}},
      {{3, 9, 4}},  {{3, 4, 2}},  {{3, 2, 6}},   {{3, 6, 8}},  {{3, 8, 9}},
      {{4, 9, 5}},  {{2, 4, 11}}, {{6, 2, 10}},  {{8, 6, 7}},  {{9, 8, 1}}};
  const auto normalised = [](std::array<double, 3> p) {
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return std::array<double, 3>{{p[0] / length, p[1] / length, p[2] / length}};
  };
  for (auto& p : unit) {
    p = normalised(p);
  }
  // Each round splits every face in four, so a sphere ends with 20 · 4^level triangles and 10 ·
  // 4^level + 2 vertices: 320 and 162 at level 2.
  for (index_t round = 0; round < level; ++round) {
    std::map<std::pair<index_t, index_t>, index_t> middles;
    const auto middle = [&](index_t a, index_t b) {
      // The two faces on an edge ask for its middle in opposite directions; the sorted key gives
      // both the same vertex, without which the sphere would split along its edges. The key only
      // refers to a and b, while the map stores values.
      const auto key = std::minmax(a, b);
      const auto found = middles.find(key);
      if (found != middles.end()) {
        return found->second;
      }
      unit.push_back(
          normalised({{unit[a][0] + unit[b][0], unit[a][1] + unit[b][1],
                       unit[a][2] + unit[b][2]}}));
      const index_t created = static_cast<index_t>(unit.size() - 1);
      middles.emplace(key, created);
      return created;
    };
    std::vector<std::array<index_t, 3>> finer;
    for (const auto& f : faces) {
      const index_t ab = middle(f[0], f[1]);
      const index_t bc = middle(f[1], f[2]);
      const index_t ca = middle(f[2], f[0]);
      finer.push_back({{f[0], ab, ca}});
      finer.push_back({{f[1], bc, ab}});
      finer.push_back({{f[2], ca, bc}});
      finer.push_back({{ab, bc, ca}});
    }
    faces = finer;
  }
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  const index_t nb = static_cast<index_t>(unit.size());
  for (const double radius : {10., 9.9}) {
    for (const auto& p : unit) {
      points.push_back(Point<3>{{radius * p[0], radius * p[1], radius * p[2]}});
    }
  }
  for (const auto& f : faces) {
    triangles.push_back(f);
    // The inner sphere's points follow the outer's nb, and swapping two corners turns the face
    // inwards: at level 0, (0, 11, 5) becomes (12, 17, 23).
    triangles.push_back({{nb + f[0], nb + f[2], nb + f[1]}});
  }
  return make_surface(points, triangles);
}

std::unique_ptr<Surface> portable_torus(index_t nb_around, index_t nb_across,
                                        double major, double minor) {
  std::vector<Point<3>> points;
  for (index_t i = 0; i < nb_around; ++i) {
    const double theta = 2. * kPi * i / nb_around;
    for (index_t j = 0; j < nb_across; ++j) {
      const double phi = 2. * kPi * j / nb_across;
      const double ring = major + minor * portable_cos(phi);
      points.push_back(
          Point<3>{{ring * portable_cos(theta), ring * portable_sin(theta),
                    minor * portable_sin(phi)}});
    }
  }
  // Wraps both ways, so the seams reuse the first vertices: on an 8 × 4 torus id(8, 1) is 1. Both
  // counts must be at least 3, or edges would get more than two triangles.
  const auto id = [&](index_t i, index_t j) {
    return (i % nb_around) * nb_across + (j % nb_across);
  };
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t i = 0; i < nb_around; ++i) {
    for (index_t j = 0; j < nb_across; ++j) {
      triangles.push_back({{id(i, j), id(i + 1, j), id(i + 1, j + 1)}});
      triangles.push_back({{id(i, j), id(i + 1, j + 1), id(i, j + 1)}});
    }
  }
  return make_surface(points, triangles);
}

std::unique_ptr<Surface> portable_sheet(index_t nb_x, index_t nb_y,
                                        double noise, std::uint32_t seed) {
  // the grid's triangles, its vertex (i, j) raised into the waves
  auto surface = grid(nb_x, nb_y);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  std::mt19937 random(seed);
  // One draw per vertex in index order, so swapping the loops would change the surface a seed
  // gives.
  for (index_t j = 0; j <= nb_y; ++j) {
    for (index_t i = 0; i <= nb_x; ++i) {
      const double x = double(i) / nb_x;
      const double y = double(j) / nb_y;
      // a draw over 2^32 is exact, and so is the step to [-1, 1)
      const double jitter = (double(random()) / 4294967296. * 2. - 1.) * noise;
      builder->set_point(j * (nb_x + 1) + i,
                         Point<3>{{x, y,
                                   0.05 * portable_sin(2 * kPi * x) *
                                           portable_cos(3 * kPi * y) +
                                       jitter}});
    }
  }
  return surface;
}

ScopedWorkingDirectory::ScopedWorkingDirectory()
    : previous_(std::filesystem::current_path().string()) {
  // creating a folder fails on a name that exists, so the folder is ours
  // alone whatever other test programs run at the same time
  std::mt19937_64 salt(
      std::random_device{}() ^
      static_cast<std::uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count()));
  const auto temporary = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "plenth-test-%016llx",
                  static_cast<unsigned long long>(salt()));
    std::error_code error;
    // False without an error means that the name was taken; the next attempt draws another.
    if (std::filesystem::create_directory(temporary / name, error)) {
      path_ = (temporary / name).string();
    }
  }
  // With path_ left empty the test stays in its previous directory, and the destructor deletes
  // nothing.
  if (path_.empty()) {
    ADD_FAILURE() << "cannot make a temporary directory in " << temporary;
    return;
  }
  std::filesystem::current_path(path_);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  // Leaves the folder before deleting it, since Windows refuses to remove a process's current
  // directory.
  std::filesystem::current_path(previous_);
  if (!path_.empty()) {
    std::error_code ignored;
    // A folder whose write permission a test took away could not be emptied. The error_code
    // overloads report failure without throwing, as a destructor must not.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
}

LogCapture::LogCapture()
    : messages_(std::make_shared<std::vector<std::string>>()) {
  Logger::set_level(Logger::Level::debug);
  Logger::set_console_output(false);
  // The listener holds its own share of the list and not `this`, so the list lives as long as
  // either needs it.
  auto messages = messages_;
  handle_ =
      Logger::add_listener([messages](Logger::Level, absl::string_view text) {
        messages->emplace_back(text);
      });
}

// Sets console output on and the level to info whatever they were before, so the end of an inner
// capture also ends the debug level of an outer one.
LogCapture::~LogCapture() {
  Logger::remove_listener(handle_);
  Logger::set_console_output(true);
  Logger::set_level(Logger::Level::info);
}

// Binary mode keeps line ends as they are on disk, which read_text_file relies on. A missing file
// and an empty one both give an empty string.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::string read_text_file(const std::string& path) {
  const std::string content = read_file(path);
  const std::string line_end = kLineEnd;
  std::string text;
  std::size_t line = 1;
  for (std::size_t start = 0; start < content.size(); ++line) {
    const std::size_t end = content.find(line_end, start);
    const std::size_t stop = end == std::string::npos ? content.size() : end;
    const std::string body = content.substr(start, stop - start);
    // A stray carriage return or line feed inside the body means a line ended some other way:
    // where kLineEnd is "\n", the text "a\r\n" leaves the body "a\r" and fails.
    if (end == std::string::npos ||
        body.find_first_of("\r\n") != std::string::npos) {
      ADD_FAILURE() << "line " << line << " of " << path
                    << " does not end in the platform's line end: \"" << body
                    << "\"";
      // The failure does not stop the test, so the caller still gets the whole content,
      // unconverted from the offending line on.
      return text + content.substr(start);
    }
    text += body;
    text += '\n';
    start = end + line_end.size();
  }
  return text;
}

testing::AssertionResult is_consistent(const Surface& surface) {
  const auto violations = find_invariant_violations(surface);
  if (violations.empty()) {
    return testing::AssertionSuccess();
  }
  auto failure = testing::AssertionFailure();
  for (const auto& violation : violations) {
    failure << violation << '\n';
  }
  return failure;
}

}  // namespace fixtures
}  // namespace varnel
