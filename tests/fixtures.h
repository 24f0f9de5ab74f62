#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace fixtures {

using Surface = TriangulatedSurface<3>;

/// What find_or_create_attribute says when the name holds another type.
constexpr const char* kOtherStorageMessage =
    "[AttributeManager::find_or_create_attribute] Do not instantiate an "
    "attribute if an instantiated attribute of the same name with different "
    "storage already exists.";

/// A surface from points and triangles, built through the builder.
std::unique_ptr<Surface> make_surface(
    const std::vector<Point<3>>& points,
    const std::vector<std::array<index_t, 3>>& triangles);

/// A copy of the live vertices and triangles, renumbered in order.
std::unique_ptr<Surface> copy(const Surface& surface);

/// A copy with every coordinate multiplied by `factor`.
std::unique_ptr<Surface> scaled_copy(const Surface& surface, double factor);

/// Closed: 4 vertices, 4 triangles.
std::unique_ptr<Surface> tetrahedron();
/// Closed: 6 vertices (±x, ±y, ±z), 8 triangles, all valence 4.
std::unique_ptr<Surface> octahedron();
/// Open: a flat grid of nx × ny squares in z = 0, each cut along the
/// diagonal from (i, j) to (i+1, j+1); vertex (i, j) is j * (nx + 1) + i.
std::unique_ptr<Surface> grid(index_t nx, index_t ny, double spacing = 1.);
/// Open: the unit square cut along its diagonal (0,0)-(1,1): vertices
/// 0 (0,0), 1 (1,0), 2 (1,1), 3 (0,1); triangles (0,1,2) and (0,2,3).
std::unique_ptr<Surface> cut_quad();
/// Non-manifold edge (0,1) with three triangles on it, opposite 2, 3, 4.
std::unique_ptr<Surface> three_triangles_on_edge();
/// Two triangles meeting only at vertex 0 (a bow tie).
std::unique_ptr<Surface> bow_tie();
/// Open: a disc of 10 triangles around edge (0, 1), 0 at (-2, 0, 1.2) and 1
/// at (2, 0, 0), inside a ring of vertices 2 to 9 at radius 8 and uneven
/// heights, plus a separate triangle (10, 11, 12) near the ring. Collapsing
/// (0, 1) onto vertex 0 passes every local test, yet turns (1, 2, 3) into
/// (0, 2, 3), which crosses the separate triangle.
std::unique_ptr<Surface> crossing_disc();
/// sin and cos by their Taylor series after a reduction to [-π/4, π/4],
/// in plain double arithmetic: each step is an IEEE 754 operation, rounded
/// alike on every platform, where the C libraries' sin and cos differ in
/// the last bits. For surfaces that must be the same bit for bit everywhere.
double portable_sin(double angle);
double portable_cos(double angle);

/// Closed: a hemispherical bowl with walls 0.1 thick (outer radius 10,
/// inner 9.9): two caps of a pole and 6 rings of 8 vertices, joined at the
/// rim; 98 vertices, 192 triangles. The same bits on every platform.
std::unique_ptr<Surface> thick_bowl();
/// Open, two parts joined by position only: a floor, the grid of n × n
/// unit squares (n even) lifted to z = bowl * ((x - n/2)^2 + (y - n/2)^2),
/// and a wall standing on its middle line y = n/2 up to height `height`
/// in `rows` rows, whose bottom vertices are vertices of its own at the
/// floor's positions, as a file keeps a seam of materials. Floor vertex
/// (i, j) is j * (n + 1) + i; the wall's bottom vertex i is
/// (n + 1)^2 + i, the floor's own at that place n/2 * (n + 1) + i.
std::unique_ptr<Surface> floor_and_wall(index_t n, double bowl,
                                        double height = 2., index_t rows = 2);
/// Closed, two components: an icosahedron subdivided `level` times onto a
/// sphere of radius 10, and the same within it at radius 9.9 (facing in).
/// The same bits on every platform (square roots alone).
std::unique_ptr<Surface> nested_icospheres(index_t level);
/// Closed: the torus of create_torus, around the z axis on a `nb_around` ×
/// `nb_across` grid, its points placed with portable_sin and portable_cos.
std::unique_ptr<Surface> portable_torus(index_t nb_around, index_t nb_across,
                                        double major, double minor);
/// Open: the height field of create_noisy_sheet over [0, 1]², its waves
/// from portable_sin and portable_cos and its noise in [-noise, noise)
/// straight from std::mt19937's 32-bit draws, which the standard fixes.
std::unique_ptr<Surface> portable_sheet(index_t nb_x, index_t nb_y,
                                        double noise, std::uint32_t seed);

/// Runs the scope in a fresh empty directory (module outputs land there),
/// then returns to the previous one and removes it.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory();
  ~ScopedWorkingDirectory();
  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

/// Collects every logged message (at any level) while it lives, and turns
/// the level down to debug so module messages show.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  const std::vector<std::string>& messages() const { return *messages_; }

 private:
  std::shared_ptr<std::vector<std::string>> messages_;
  int handle_;
};

/// The whole content of a text file; empty when it cannot be read.
std::string read_file(const std::string& path);

/// The line end that text mode writes: carriage return and line feed on
/// Windows, line feed elsewhere.
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

/// The content of a file written in text mode, each line end turned into
/// "\n", after checking that every line ends in kLineEnd (a failure of the
/// calling test names the first that does not); empty when it cannot be
/// read.
std::string read_text_file(const std::string& path);

/// Checks every structural invariant of the surface: live corners, fans
/// matching triangles, edges matching triangles when enabled, one value per
/// vertex in every attribute, no triangle repeating a corner.
testing::AssertionResult is_consistent(const Surface& surface);

}  // namespace fixtures
}  // namespace varnel
