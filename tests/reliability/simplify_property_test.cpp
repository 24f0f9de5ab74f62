#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/mesh/surface/surface_invariants.h"
#include "self_intersections.h"
#include "surface_checks.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace {

using Surface = fixtures::Surface;

// uniform doubles from the raw engine output: std's distributions differ
// between standard libraries, the engine does not
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  double uniform(double low, double high) {
    return low + (high - low) * ((engine_() >> 11) * 0x1.0p-53);
  }
  index_t below(index_t bound) {
    return static_cast<index_t>(engine_() % bound);
  }

 private:
  std::mt19937_64 engine_;
};

double mean_edge_length(const Surface& surface) {
  double sum = 0.;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto& c = surface.polygon_vertices(t);
    sum += surface.edge_length({{c[0], c[1]}}) +
           surface.edge_length({{c[1], c[2]}}) +
           surface.edge_length({{c[2], c[0]}});
  }
  return sum / (3. * surface.nb_polygons());
}

// moves each vertex by a random offset of length up to `amount` times the
// mean edge length
void add_noise(Surface& surface, double amount, Random& random) {
  const double reach = amount * mean_edge_length(surface);
  auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    Point<3> moved = surface.point(v);
    for (index_t c = 0; c < 3; ++c) {
      moved.set_value(
          c, moved.value(c) + random.uniform(-reach, reach) / std::sqrt(3.));
    }
    builder->set_point(v, moved);
  }
}

std::vector<index_t> neighbours(const Surface& surface, index_t vertex) {
  std::vector<index_t> result;
  for (const auto& corner : surface.polygons_around_vertex(vertex)) {
    for (const index_t v : surface.polygon_vertices(corner.polygon_id)) {
      if (v != vertex) result.push_back(v);
    }
  }
  return result;
}

// removes the fans of up to `nb_holes` interior vertices far enough apart
// that each leaves one boundary loop of its own; answers how many it made
index_t punch_holes(Surface& surface, index_t nb_holes, Random& random) {
  auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
  std::vector<bool> blocked(surface.nb_vertices(), false);
  index_t made = 0;
  for (index_t attempt = 0; attempt < 200 && made < nb_holes; ++attempt) {
    const index_t centre = random.below(surface.nb_vertices());
    if (blocked[centre] || surface.is_vertex_on_border(centre)) continue;
    const auto ring = neighbours(surface, centre);
    bool free = true;
    for (const index_t v : ring) {
      free = free && !blocked[v] && !surface.is_vertex_on_border(v);
    }
    if (!free) continue;
    blocked[centre] = true;
    for (const index_t v : ring) {
      for (const index_t w : neighbours(surface, v)) blocked[w] = true;
    }
    const PolygonsAroundVertex fan = surface.polygons_around_vertex(centre);
    for (const auto& corner : fan) builder->delete_triangle(corner.polygon_id);
    builder->delete_isolated_vertex(centre);
    ++made;
  }
  builder->compact();
  return made;
}

// copies the part into the scene, shifted by `offset` along x
void append(Surface& scene, const Surface& part, double offset) {
  auto builder = TriangulatedSurfaceBuilder<3>::create(scene);
  const index_t first = scene.nb_vertices();
  for (index_t v = 0; v < part.nb_vertices(); ++v) {
    const auto& p = part.point(v);
    builder->create_vertex(
        Point<3>{{p.value(0) + offset, p.value(1), p.value(2)}});
  }
  for (index_t t = 0; t < part.nb_polygons(); ++t) {
    const auto& c = part.polygon_vertices(t);
    builder->create_triangle({{first + c[0], first + c[1], first + c[2]}});
  }
}

// the border edges as pairs of end positions, sorted: collapses may not move
// nor drop a border vertex unless it coincides with its neighbour
std::vector<std::array<std::array<double, 3>, 2>> border_edges(
    const Surface& surface) {
  std::map<std::array<index_t, 2>, index_t> uses;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto& c = surface.polygon_vertices(t);
    for (index_t i = 0; i < 3; ++i) {
      const index_t a = c[i];
      const index_t b = c[(i + 1) % 3];
      ++uses[{{std::min(a, b), std::max(a, b)}}];
    }
  }
  std::vector<std::array<std::array<double, 3>, 2>> result;
  for (const auto& entry : uses) {
    if (entry.second == 1) {
      std::array<std::array<double, 3>, 2> ends{
          {surface.point(entry.first[0]).values(),
           surface.point(entry.first[1]).values()}};
      std::sort(ends.begin(), ends.end());
      result.push_back(ends);
    }
  }
  std::sort(result.begin(), result.end());
  return result;
}

// a closed sphere and, `gap` within it, a smaller one: two components both
// facing out, as a part nested in another is (facing in, the closest input
// triangle of a result triangle's centroid, which the flip count compares
// against, could be the other wall's)
std::unique_ptr<Surface> nested_shells(index_t resolution, double gap) {
  auto shell = create_cube_sphere(resolution);
  const auto inner = create_cube_sphere(resolution);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*shell);
  const index_t first = shell->nb_vertices();
  for (index_t v = 0; v < inner->nb_vertices(); ++v) {
    builder->create_vertex(inner->point(v) * (1. - gap));
  }
  for (index_t t = 0; t < inner->nb_polygons(); ++t) {
    const auto& c = inner->polygon_vertices(t);
    builder->create_triangle({{first + c[0], first + c[1], first + c[2]}});
  }
  return shell;
}

struct Scene {
  std::unique_ptr<Surface> surface = std::make_unique<Surface>();
  index_t nb_components = 0;
  long euler_characteristic = 0;
  index_t nb_boundary_loops = 0;
};

// two to four shapes drawn from closed spheres, rounded boxes, tori, nested
// thin shells and open sheets, each with noise and up to two holes, side by
// side
Scene make_scene(std::uint64_t seed) {
  Random random(seed);
  Scene scene;
  const index_t nb_shapes = 2 + random.below(3);
  for (index_t s = 0; s < nb_shapes; ++s) {
    std::unique_ptr<Surface> shape;
    // euler characteristic and boundary loops before holes
    long euler = 2;
    index_t loops = 0;
    index_t components = 1;
    switch (random.below(5)) {
      case 0:
        shape = create_cube_sphere(6 + random.below(5));
        break;
      case 1:
        shape = create_rounded_box(6 + random.below(3), 0.3);
        break;
      case 2:
        shape =
            create_torus(20 + random.below(8), 10 + random.below(4), 1., 0.35);
        euler = 0;
        break;
      case 3:
        // 3% apart: well beyond the noise
        shape = nested_shells(6 + random.below(5), 0.03);
        euler = 4;
        components = 2;
        break;
      default:
        shape = create_noisy_sheet(12 + random.below(10), 12 + random.below(10),
                                   0.002, static_cast<std::uint32_t>(seed));
        euler = 1;
        loops = 1;
        break;
    }
    add_noise(*shape, random.uniform(0., 0.05), random);
    const index_t holes = punch_holes(*shape, random.below(3), random);
    append(*scene.surface, *shape, 3. * s);
    scene.nb_components += components;
    scene.euler_characteristic += euler - static_cast<long>(holes);
    scene.nb_boundary_loops += loops + holes;
  }
  return scene;
}

// simplified surfaces are sound, smaller, of the same topology and the same
// border, and have no degenerate triangle nor one facing against the input,
// nor two triangles that meet
TEST(SimplifyProperties, RandomScenesKeepTopologyAndOrientation) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    fixtures::ScopedWorkingDirectory directory;
    Scene scene = make_scene(seed);
    Surface& surface = *scene.surface;
    const auto input = fixtures::copy(surface);
    const auto before = checks::summarize_topology(*input);
    // the scene is what it was made to be
    ASSERT_TRUE(before.is_manifold());
    ASSERT_EQ(before.nb_components, scene.nb_components);
    ASSERT_EQ(before.euler_characteristic, scene.euler_characteristic);
    ASSERT_EQ(before.nb_boundary_loops, scene.nb_boundary_loops);
    ASSERT_EQ(before.nb_inconsistent_edges, 0u);
    ASSERT_EQ(checks::count_degenerate_triangles(*input), 0u);
    ASSERT_EQ(checks::count_intersecting_pairs(*input), 0u);
    const auto border = border_edges(*input);

    // twice: the second run starts from the first one's result
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run);
      const index_t nb_before = surface.nb_polygons();
      ASSERT_TRUE(simplify(surface));
      const auto after = checks::summarize_topology(surface);
      EXPECT_TRUE(after.is_manifold());
      EXPECT_EQ(after.nb_components, before.nb_components);
      EXPECT_EQ(after.euler_characteristic, before.euler_characteristic);
      EXPECT_EQ(after.genus(), before.genus());
      EXPECT_EQ(after.nb_boundary_loops, before.nb_boundary_loops);
      EXPECT_EQ(after.nb_inconsistent_edges, 0u);
      EXPECT_EQ(after.nb_isolated_vertices, 0u);
      EXPECT_TRUE(border_edges(surface) == border);
      EXPECT_EQ(checks::count_degenerate_triangles(surface), 0u);
      EXPECT_EQ(checks::count_flipped_triangles(surface, *input), 0u);
      EXPECT_EQ(checks::count_intersecting_pairs(surface), 0u);
      if (run == 1) {
        EXPECT_LT(surface.nb_polygons(), nb_before);
      } else {
        EXPECT_LE(surface.nb_polygons(), nb_before);
      }
    }
  }
}

// thin walls and nested shells, which local tests alone push through each
// other, simplify without any two triangles meeting
TEST(SimplifyProperties, ThinWallsAndNestedShellsNeverMeet) {
  struct Case {
    const char* name;
    std::unique_ptr<Surface> surface;
  };
  Case cases[] = {
      {"thick bowl", fixtures::thick_bowl()},
      {"nested icospheres", fixtures::nested_icospheres(3)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScopedWorkingDirectory directory;
    Surface& surface = *c.surface;
    ASSERT_EQ(checks::count_intersecting_pairs(surface), 0u);
    const index_t nb_before = surface.nb_polygons();
    ASSERT_TRUE(simplify(surface));
    EXPECT_LT(surface.nb_polygons(), nb_before);
    EXPECT_EQ(checks::count_intersecting_pairs(surface), 0u);
    EXPECT_TRUE(checks::summarize_topology(surface).is_manifold());
  }
}

// a wall standing on a floor through vertices of its own, as files keep a
// seam of materials: seen by position, the two parts stay joined along
// their whole line and never pass through each other
TEST(SimplifyProperties, PartsJoinedByPositionStayJoinedAndApart) {
  struct Case {
    const char* name;
    index_t n;
    double bowl;
  };
  const Case cases[] = {
      {"flat floor", 8, 0.},
      {"shallow bowl", 16, 0.002},
      {"deep bowl", 16, 0.03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScopedWorkingDirectory directory;
    auto surface = fixtures::floor_and_wall(c.n, c.bowl, 4., 4);
    ASSERT_EQ(checks::count_intersecting_pairs_by_position(*surface), 0u);
    ASSERT_EQ(checks::count_junction_sides_by_position(*surface), c.n);
    const index_t nb_before = surface->nb_polygons();
    ASSERT_TRUE(simplify(*surface));
    EXPECT_LT(surface->nb_polygons(), nb_before);
    EXPECT_EQ(checks::count_intersecting_pairs_by_position(*surface), 0u);
    EXPECT_EQ(checks::count_junction_sides_by_position(*surface), c.n);
  }
}

}  // namespace
}  // namespace varnel
