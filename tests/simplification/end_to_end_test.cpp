/*
 * Simplifies large generated surfaces in place and compares each result with a copy of its input.
 * Topology figures must match, no triangle may be degenerate or flipped, and the distance between
 * the two surfaces must stay small. The measured figures are printed for each case.
 */
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"
#include "surface_checks.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace {

// generated surfaces of about 100k triangles, simplified whole: the result
// must be a sound surface of the same topology, and smaller
TEST(SimplifyEndToEnd, LeavesASoundSmallerSurfaceOfTheSameTopology) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> make;
  };
  const Case cases[] = {
      {"sphere", [] { return create_cube_sphere(92); }},
      {"torus", [] { return create_torus(250, 200, 1., 0.3); }},
      {"noisy open sheet",
       [] { return create_noisy_sheet(224, 224, 0.001, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // simplify writes its trace into the current directory, so each case runs in a directory of
    // its own.
    fixtures::ScopedWorkingDirectory directory;
    auto surface = c.make();
    ASSERT_GE(surface->nb_polygons(), 100000u);
    // simplify overwrites its argument, so the reference for topology, flips and distance has to
    // be copied first.
    const auto input = fixtures::copy(*surface);
    const auto before = checks::summarize_topology(*input);

    ASSERT_TRUE(simplify(*surface));

    EXPECT_TRUE(fixtures::is_consistent(*surface));
    const auto after = checks::summarize_topology(*surface);
    EXPECT_TRUE(after.is_manifold());
    EXPECT_EQ(after.nb_components, before.nb_components);
    // The characteristic is 2 for a sphere, 0 for a torus and 1 for an open sheet, so losing the
    // handle of the torus would show here.
    EXPECT_EQ(after.euler_characteristic, before.euler_characteristic);
    EXPECT_EQ(after.nb_boundary_loops, before.nb_boundary_loops);
    EXPECT_EQ(after.nb_inconsistent_edges, 0u);
    EXPECT_EQ(after.nb_isolated_vertices, 0u);
    EXPECT_EQ(checks::count_degenerate_triangles(*surface), 0u);
    EXPECT_EQ(checks::count_flipped_triangles(*surface, *input), 0u);
    // More than a quarter of the triangles must go: an input of 100000 has to end below 75000.
    EXPECT_LT(surface->nb_polygons(), input->nb_polygons() * 3 / 4);

    const auto distance = checks::symmetric_distance(*input, *surface, 20000);
    // a loose guard; the figures themselves go to the log below
    EXPECT_LT(distance.max, 0.05);
    std::printf(
        "%s: %u -> %u triangles (%.2f%%), max distance %.5f, mean "
        "%.6f of the diagonal\n",
        c.name, input->nb_polygons(), surface->nb_polygons(),
        100. * surface->nb_polygons() / input->nb_polygons(), distance.max,
        distance.mean);
  }
}

}  // namespace
}  // namespace varnel
