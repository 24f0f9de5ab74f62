/*
 * Builds triangulated surfaces from formulas, adding vertices and triangles through a builder. The
 * sphere and the rounded box share one cube grid, whose points are welded through a hash map, and
 * differ only in the function that places a grid point. The torus and the sheet need no map: they
 * create their vertices in grid order, then compute indices from grid positions, which relies on
 * the builder numbering vertices from 0 in creation order.
 */
#include "platform/mesh/surface/surface_generators.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <absl/container/flat_hash_map.h>

#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace {

constexpr double kPi = 3.14159265358979323846;

// a closed cube surface of resolution × resolution squares per face, each
// grid point placed by `place` from its cube coordinates in [-1, 1]³
template <typename Place>
std::unique_ptr<TriangulatedSurface<3>> create_cube_surface(
    index_t resolution, const Place& place) {
  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  const std::uint64_t n = resolution;
  // A closed grid of 12n² triangles has 6n² + 2 vertices: n = 1 gives 8 vertices and 12 triangles,
  // n = 2 gives 26 and 48.
  builder->reserve(static_cast<index_t>(6 * n * n + 2),
                   static_cast<index_t>(12 * n * n));
  // vertices are welded by their integer position on the cube
  absl::flat_hash_map<std::uint64_t, index_t> welded;
  welded.reserve(6 * n * n + 2);
  const auto vertex = [&](const std::array<std::uint64_t, 3>& grid) {
    // The key reads the position as three digits in base n + 1, so distinct points never collide:
    // with n = 2, (2, 0, 1) gives (2·3 + 0)·3 + 1 = 19. At n = 4096 keys pass 2^32, hence the
    // 64-bit arithmetic.
    const std::uint64_t key = (grid[0] * (n + 1) + grid[1]) * (n + 1) + grid[2];
    const auto found = welded.find(key);
    if (found != welded.end()) {
      return found->second;
    }
    std::array<double, 3> cube;
    for (int a = 0; a < 3; ++a) {
      cube[a] = 2. * double(grid[a]) / double(n) - 1.;
    }
    const index_t created = builder->create_vertex(Point<3>(place(cube)));
    welded.emplace(key, created);
    return created;
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (const int side : {-1, 1}) {
      // u × v points along side · axis, so the triangles face outwards
      int u = (axis + 1) % 3;
      int v = (axis + 2) % 3;
      if (side < 0) {
        std::swap(u, v);
      }
      const auto corner = [&](std::uint64_t i, std::uint64_t j) {
        std::array<std::uint64_t, 3> grid;
        // Pinning this coordinate to an end of the range puts the point on the cube's surface, so
        // `place` gets at least one coordinate of exactly -1 or 1 and its divisions by a length
        // stay away from zero.
        grid[axis] = side > 0 ? n : 0;
        grid[u] = i;
        grid[v] = j;
        return vertex(grid);
      };
      for (std::uint64_t j = 0; j < n; ++j) {
        for (std::uint64_t i = 0; i < n; ++i) {
          const index_t a = corner(i, j);
          const index_t b = corner(i + 1, j);
          const index_t c = corner(i + 1, j + 1);
          const index_t d = corner(i, j + 1);
          builder->create_triangle({{a, b, c}});
          builder->create_triangle({{a, c, d}});
        }
      }
    }
  }
  return surface;
}

}  // namespace

std::unique_ptr<TriangulatedSurface<3>> create_cube_sphere(index_t resolution) {
  // A resolution of 0 would divide by zero in the grid mapping; at 4096 there are 201,326,592
  // triangles, a count that still fits 32 bits.
  tarnic_check(resolution >= 1 && resolution <= 4096,
               "[create_cube_sphere] resolution must be in [1, 4096], not ",
               resolution);
  return create_cube_surface(resolution, [](const std::array<double, 3>& c) {
    // tangent warp evens out the cell sizes after projection
    std::array<double, 3> p;
    for (int a = 0; a < 3; ++a) {
      p[a] = std::tan(c[a] * kPi / 4.);
    }
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return std::array<double, 3>{{p[0] / length, p[1] / length, p[2] / length}};
  });
}

std::unique_ptr<TriangulatedSurface<3>> create_rounded_box(index_t resolution,
                                                           double radius) {
  tarnic_check(resolution >= 1 && resolution <= 4096,
               "[create_rounded_box] resolution must be in [1, 4096], not ",
               resolution);
  // A zero radius would leave points without an offset and divide 0 by 0; above 1 the clamp bounds
  // would cross. At 1 the inner box shrinks to the origin and the shape is a sphere.
  tarnic_check(radius > 0. && radius <= 1.,
               "[create_rounded_box] radius must be in (0, 1], not ", radius);
  return create_cube_surface(
      resolution, [radius](const std::array<double, 3>& c) {
        // the nearest point of the inner box, pushed out by the radius
        std::array<double, 3> inner;
        std::array<double, 3> offset;
        double length2 = 0.;
        for (int a = 0; a < 3; ++a) {
          inner[a] = std::max(-1. + radius, std::min(1. - radius, c[a]));
          offset[a] = c[a] - inner[a];
          length2 += offset[a] * offset[a];
        }
        // With radius 0.25, the edge point (1, 1, 0) has inner point (0.75, 0.75, 0) and scale
        // 0.25 / 0.354 = 0.707, so it lands near (0.927, 0.927, 0); the face point (1, 0, 0) has
        // scale 1 and stays.
        const double scale = radius / std::sqrt(length2);
        return std::array<double, 3>{{inner[0] + offset[0] * scale,
                                      inner[1] + offset[1] * scale,
                                      inner[2] + offset[2] * scale}};
      });
}

std::unique_ptr<TriangulatedSurface<3>> create_torus(index_t nb_around,
                                                     index_t nb_across,
                                                     double major,
                                                     double minor) {
  // With fewer than 3 squares in a direction, the wrap-around would join the same vertices twice
  // or repeat a corner within a triangle.
  tarnic_check(nb_around >= 3 && nb_across >= 3 &&
                   std::uint64_t(nb_around) * nb_across <= (1u << 30),
               "[create_torus] needs at least 3 × 3 squares and at most 2^30");
  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->reserve(nb_around * nb_across, 2 * nb_around * nb_across);
  for (index_t i = 0; i < nb_around; ++i) {
    const double theta = 2. * kPi * i / nb_around;
    for (index_t j = 0; j < nb_across; ++j) {
      const double phi = 2. * kPi * j / nb_across;
      const double ring = major + minor * std::cos(phi);
      builder->create_vertex(
          Point<3>{{ring * std::cos(theta), ring * std::sin(theta),
                    minor * std::sin(phi)}});
    }
  }
  const auto id = [&](index_t i, index_t j) {
    // The modulo closes both directions: on a 4 × 3 grid, id(4, 3) is vertex 0.
    return (i % nb_around) * nb_across + (j % nb_across);
  };
  for (index_t i = 0; i < nb_around; ++i) {
    for (index_t j = 0; j < nb_across; ++j) {
      builder->create_triangle({{id(i, j), id(i + 1, j), id(i + 1, j + 1)}});
      builder->create_triangle({{id(i, j), id(i + 1, j + 1), id(i, j + 1)}});
    }
  }
  return surface;
}

std::unique_ptr<TriangulatedSurface<3>> create_noisy_sheet(index_t nb_x,
                                                           index_t nb_y,
                                                           double noise,
                                                           std::uint32_t seed) {
  tarnic_check(nb_x >= 1 && nb_y >= 1 &&
                   std::uint64_t(nb_x + 1) * (nb_y + 1) <= (1u << 30),
               "[create_noisy_sheet] needs at least 1 × 1 squares and at "
               "most 2^30 vertices");
  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->reserve((nb_x + 1) * (nb_y + 1), 2 * nb_x * nb_y);
  // The generator is drawn from once per vertex in row order, so reordering the loops would change
  // the sheet for a given seed.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-noise, noise);
  for (index_t j = 0; j <= nb_y; ++j) {
    for (index_t i = 0; i <= nb_x; ++i) {
      const double x = double(i) / nb_x;
      const double y = double(j) / nb_y;
      const double z =
          0.05 * std::sin(2 * kPi * x) * std::cos(3 * kPi * y) + jitter(random);
      builder->create_vertex(Point<3>{{x, y, z}});
    }
  }
  for (index_t j = 0; j < nb_y; ++j) {
    for (index_t i = 0; i < nb_x; ++i) {
      // Rows hold nb_x + 1 vertices: with nb_x = 3, square (1, 1) starts at v = 5 and gives
      // triangles (5, 6, 10) and (5, 10, 9).
      const index_t v = j * (nb_x + 1) + i;
      builder->create_triangle({{v, v + 1, v + nb_x + 2}});
      builder->create_triangle({{v, v + nb_x + 2, v + nb_x + 1}});
    }
  }
  return surface;
}

}  // namespace varnel
