/*
 * Tests the surface checks against answers found by other means: hand counts for topology, an
 * exhaustive triangle search for distances, and shapes simple enough to work out on paper. The
 * helpers build surfaces with known defects, and several tests delete triangles or vertices, since
 * a removed element keeps its index and the checks have to pass over it. Distances are compared
 * after division by the bounding box diagonal of a reference surface.
 */
#include "surface_checks.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/surface_generators.h"

namespace varnel {
namespace checks {
namespace {

using fixtures::Surface;

// Puts all ten counts into one string, so that a single comparison covers them and a failure
// prints the whole summary.
std::string describe(const TopologySummary& s) {
  return absl::StrCat(
      "V", s.nb_vertices, " E", s.nb_edges, " F", s.nb_triangles, " isolated",
      s.nb_isolated_vertices, " components", s.nb_components, " euler",
      s.euler_characteristic, " loops", s.nb_boundary_loops, " nm-edges",
      s.nb_non_manifold_edges, " nm-vertices", s.nb_non_manifold_vertices,
      " inconsistent", s.nb_inconsistent_edges);
}

// a copy moved by `offset` and scaled by `scale`, with the triangles listed
// in `flipped` turned around
std::unique_ptr<Surface> transformed_copy(
    const Surface& surface, const Point<3>& offset, double scale = 1.,
    const std::set<index_t>& flipped = {}) {
  std::vector<Point<3>> points;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    // Scaled first, then moved: with scale 4 and offset -1 a coordinate of 0.5 lands on 1.
    points.push_back(surface.point(v) * scale + offset);
  }
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    auto corners = surface.polygon_vertices(t);
    if (flipped.count(t) != 0) {
      // Swapping two corners reverses the winding, and with it the normal, without changing which
      // vertices the triangle has.
      std::swap(corners[1], corners[2]);
    }
    triangles.push_back(corners);
  }
  return fixtures::make_surface(points, triangles);
}

std::unique_ptr<Surface> sphere_with_hole() {
  auto surface = create_cube_sphere(2);
  // The triangle's three edges are still held by its neighbours, so only the triangle count drops,
  // from 48 to 47: 26 - 72 + 47 = 1, with one boundary loop.
  TriangulatedSurfaceBuilder<3>::create(*surface)->delete_triangle(5);
  return surface;
}

// two tetrahedra apart, one isolated vertex and one deleted vertex
std::unique_ptr<Surface> two_tetrahedra_and_loose_vertices() {
  auto tetrahedron = fixtures::tetrahedron();
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  for (const double shift : {0., 5.}) {
    // Corners are numbered within one tetrahedron; adding the points stored so far turns the
    // second one's 0 to 3 into 4 to 7.
    const auto first = static_cast<index_t>(points.size());
    for (index_t v = 0; v < 4; ++v) {
      points.push_back(tetrahedron->point(v) + Point<3>{{shift, 0, 0}});
    }
    for (index_t t = 0; t < 4; ++t) {
      auto corners = tetrahedron->polygon_vertices(t);
      for (auto& corner : corners) {
        corner += first;
      }
      triangles.push_back(corners);
    }
  }
  // These two become vertices 8 and 9. Vertex 9 is deleted below, which leaves 9 live vertices, 8
  // of them in triangles. The expected Euler number leaves the isolated one out: 8 - 12 + 8 = 4.
  points.push_back(Point<3>{{9, 9, 9}});
  points.push_back(Point<3>{{-9, 9, 9}});
  auto surface = fixtures::make_surface(points, triangles);
  TriangulatedSurfaceBuilder<3>::create(*surface)->delete_isolated_vertex(9);
  return surface;
}

// The expected genus follows from 2 * components - euler - loops = 2 * genus. The torus gives 2 -
// 0 - 0 = 2, so genus 1; the two tetrahedra give 4 - 4 - 0 = 0.
TEST(SummarizeTopology, CountsMatchHandCountedSurfaces) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Surface>()> make;
    TopologySummary expected;
    long genus;
    bool manifold;
  };
  // V, E, F, isolated, components, euler, loops, nm edges, nm vertices,
  // inconsistent
  const Case cases[] = {
      {"tetrahedron",
       fixtures::tetrahedron,
       {4, 6, 4, 0, 1, 2, 0, 0, 0, 0},
       0,
       true},
      {"grid",
       [] { return fixtures::grid(3, 2); },
       {12, 23, 12, 0, 1, 1, 1, 0, 0, 0},
       0,
       true},
      {"torus",
       [] { return create_torus(8, 5, 2., 0.5); },
       {40, 120, 80, 0, 1, 0, 0, 0, 0, 0},
       1,
       true},
      {"sphere with a removed triangle",
       sphere_with_hole,
       {26, 72, 47, 0, 1, 1, 1, 0, 0, 0},
       0,
       true},
      {"two tetrahedra and loose vertices",
       two_tetrahedra_and_loose_vertices,
       {9, 12, 8, 1, 2, 4, 0, 0, 0, 0},
       0,
       true},
      // every triangle ends in its own chain at the shared edge
      {"three triangles on an edge",
       fixtures::three_triangles_on_edge,
       {5, 7, 3, 0, 1, 1, 3, 1, 2, 0},
       0,
       false},
      {"bow tie", fixtures::bow_tie, {5, 6, 2, 0, 1, 1, 2, 0, 1, 0}, 0, false},
      {"tetrahedron with one triangle flipped",
       [] {
         // Each of the flipped triangle's three edges now runs the same way in both of its
         // triangles: three inconsistent edges, though the surface stays manifold.
         return transformed_copy(*fixtures::tetrahedron(), Point<3>(), 1., {2});
       },
       {4, 6, 4, 0, 1, 2, 0, 0, 0, 3},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = c.make();
    const TopologySummary summary = summarize_topology(*surface);
    EXPECT_EQ(describe(summary), describe(c.expected));
    EXPECT_EQ(summary.is_manifold(), c.manifold);
    // The genus is compared for manifold surfaces only; the 0 in the other rows is never read.
    if (c.manifold) {
      EXPECT_EQ(summary.genus(), c.genus);
    }
    // Summarizing must not switch the edges on as a side effect.
    EXPECT_FALSE(surface->are_edges_enabled());
    // enabled edges change nothing
    surface->enable_edges();
    EXPECT_EQ(describe(summarize_topology(*surface)), describe(c.expected));
  }
}

TEST(CountDegenerateTriangles, CountsLiveTrianglesWithoutNormal) {
  // Vertices 0, 1, 2 and 4 lie on the x axis, so the second and third triangles have no area.
  // Deleting the third leaves one to count.
  auto surface = fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}}, Point<3>{{2, 0, 0}},
       Point<3>{{0, 1, 0}}, Point<3>{{3, 0, 0}}},
      {{{0, 1, 3}}, {{0, 1, 2}}, {{1, 2, 4}}});
  EXPECT_EQ(count_degenerate_triangles(*surface), 2u);
  TriangulatedSurfaceBuilder<3>::create(*surface)->delete_triangle(2);
  EXPECT_EQ(count_degenerate_triangles(*surface), 1u);
}

TEST(BoundingBoxDiagonal, SpansLiveVerticesOnly) {
  auto grid = fixtures::grid(3, 4);
  EXPECT_DOUBLE_EQ(bounding_box_diagonal(*grid), 5.);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*grid);
  // Creating and deleting this vertex leaves a removed slot; the box must keep its 3-4-5 diagonal.
  builder->delete_isolated_vertex(builder->create_vertex(Point<3>{{9, 9, 9}}));
  EXPECT_DOUBLE_EQ(bounding_box_diagonal(*grid), 5.);
  EXPECT_EQ(bounding_box_diagonal(Surface()), 0.);
}

TEST(OneSidedDistance, MatchesBruteForceOverVertices) {
  auto from = create_noisy_sheet(15, 12, 0.05, 3);
  auto to = transformed_copy(*create_torus(30, 12, 0.5, 0.2),
                             Point<3>{{0.4, 0.5, 0.1}});
  auto builder = TriangulatedSurfaceBuilder<3>::create(*to);
  // Removes 67 triangles, 0 to 198 in steps of three, so the search has to leave gaps out just as
  // the loop below does.
  for (index_t t = 0; t < 200; t += 3) {
    builder->delete_triangle(t);
  }
  double max = 0;
  double sum = 0;
  for (index_t v = 0; v < from->nb_vertices(); ++v) {
    double best = std::numeric_limits<double>::infinity();
    for (index_t t = 0; t < to->nb_polygons(); ++t) {
      if (to->is_polygon_removed(t)) {
        continue;
      }
      const auto triangle = to->triangle(t);
      const Point<3>& p = from->point(v);
      // every triangle tried: what the hierarchy must find
      best =
          std::min(best, Vector<3>(p, closest_point_on_triangle(
                                          p, triangle.point(0),
                                          triangle.point(1), triangle.point(2))
                                          .point)
                             .length());
    }
    max = std::max(max, best);
    sum += best;
  }
  const double diagonal = bounding_box_diagonal(*from);
  // With no area samples only the vertices of the first surface count, the same points the loop
  // visited. The third argument supplies the diagonal both results are divided by.
  const DistanceSummary found = one_sided_distance(*from, *to, *from, 0);
  EXPECT_NEAR(found.max, max / diagonal, 1e-12);
  EXPECT_NEAR(found.mean, sum / from->nb_vertices() / diagonal, 1e-12);
}

TEST(OneSidedDistance, SpreadsSamplesByArea) {
  // a unit square on the target plane and a 2 × 2 square one above it: 4/5
  // of the area samples and 4 of the 8 vertices lie at distance 1
  auto from = fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}}, Point<3>{{1, 1, 0}},
       Point<3>{{0, 1, 0}}, Point<3>{{0, 0, 1}}, Point<3>{{2, 0, 1}},
       Point<3>{{2, 2, 1}}, Point<3>{{0, 2, 1}}},
      {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{4, 6, 7}}});
  // The enlarged quad reaches past both squares, so the distance of a sample is simply its height,
  // 0 or 1.
  auto to = transformed_copy(*fixtures::cut_quad(), Point<3>{{-1, -1, 0}}, 4.);
  // a removed vertex far away is no sample
  auto builder = TriangulatedSurfaceBuilder<3>::create(*from);
  builder->delete_isolated_vertex(builder->create_vertex(Point<3>{{0, 0, 50}}));
  const double diagonal = bounding_box_diagonal(*to);
  ASSERT_DOUBLE_EQ(diagonal, 4. * std::sqrt(2.));
  const DistanceSummary found = one_sided_distance(*from, *to, *to, 20000);
  EXPECT_NEAR(found.max, 1. / diagonal, 1e-12);
  // 20000 area samples and 8 vertices make 20008, of which 16000 + 4 lie at distance 1. The tight
  // tolerance requires the split by area to be exact, not merely close on average.
  EXPECT_NEAR(found.mean, (4. + 16000.) / 20008. / diagonal, 1e-12);
}

TEST(SymmetricDistance, CombinesBothDirections) {
  // 76800 triangles: enough for the hierarchy to be built on threads
  auto sphere = create_cube_sphere(80);
  const DistanceSummary self = symmetric_distance(*sphere, *sphere, 5000);
  EXPECT_NEAR(self.max, 0., 1e-12);
  EXPECT_NEAR(self.mean, 0., 1e-12);

  // a patch lying on the grid: only the grid's samples have a distance
  auto grid = fixtures::grid(4, 4, 0.25);
  auto patch = fixtures::grid(2, 2, 0.25);
  const DistanceSummary to_patch =
      one_sided_distance(*grid, *patch, *grid, 3000);
  EXPECT_GT(to_patch.mean, 0.01);
  EXPECT_NEAR(one_sided_distance(*patch, *grid, *grid, 3000).max, 0., 1e-15);
  const DistanceSummary both = symmetric_distance(*grid, *patch, 3000);
  // The way from patch to grid adds nothing, so the larger maximum is that of to_patch and the
  // average of both means is half of its mean.
  EXPECT_EQ(both.max, to_patch.max);
  EXPECT_NEAR(both.mean, to_patch.mean / 2, 1e-15);

  // The grid is 4 * 0.25 = 1 wide each way, so its diagonal is the square root of 2. Every sample
  // is 0.1 away, which makes maximum and mean equal, about 0.0707.
  auto lifted = transformed_copy(*grid, Point<3>{{0, 0, 0.1}});
  const double expected = 0.1 / std::sqrt(2.);
  for (const DistanceSummary& found :
       {symmetric_distance(*grid, *lifted, 3000),
        one_sided_distance(*lifted, *grid, *grid, 3000)}) {
    EXPECT_NEAR(found.max, expected, 1e-12);
    EXPECT_NEAR(found.mean, expected, 1e-12);
  }
}

TEST(OneSidedDistance, EdgeCases) {
  auto grid = fixtures::grid(2, 2);
  const Surface empty;
  const double infinity = std::numeric_limits<double>::infinity();
  // Without a target the distance is infinite and without samples it is 0. An empty reference has
  // a diagonal of 0, which cannot serve as a divisor, so that call throws.
  EXPECT_EQ(one_sided_distance(*grid, empty, *grid, 10).max, infinity);
  EXPECT_EQ(one_sided_distance(empty, *grid, *grid, 10).max, 0.);
  EXPECT_THROW(one_sided_distance(*grid, *grid, empty, 10), TarnicException);
}

TEST(CountFlippedTriangles, CountsLiveTrianglesAgainstTheReference) {
  auto sphere = create_cube_sphere(4);
  EXPECT_EQ(count_flipped_triangles(*sphere, *sphere), 0u);

  auto flipped = transformed_copy(*sphere, Point<3>(), 1., {0, 7, 100});
  EXPECT_EQ(count_flipped_triangles(*flipped, *sphere), 3u);
  // Triangle 7 is one of the three flipped ones; once deleted it no longer counts.
  TriangulatedSurfaceBuilder<3>::create(*flipped)->delete_triangle(7);
  EXPECT_EQ(count_flipped_triangles(*flipped, *sphere), 2u);

  // a smaller sphere inside, facing inwards everywhere
  std::set<index_t> all;
  for (index_t t = 0; t < sphere->nb_polygons(); ++t) {
    all.insert(t);
  }
  // At 0.9 of the size the copy does not touch the reference, so a flip has to be recognised
  // across a gap, here for every triangle.
  auto inverted = transformed_copy(*sphere, Point<3>(), 0.9, all);
  EXPECT_EQ(count_flipped_triangles(*inverted, *sphere), sphere->nb_polygons());
}

}  // namespace
}  // namespace checks
}  // namespace varnel
