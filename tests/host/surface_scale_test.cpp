/*
 * Checks that simplifying under a scale factor gives the same triangles as simplifying a scaled
 * copy, yet leaves the vertices exactly at input positions. The order matters: the scale comes
 * first, then the sources, then simplify, and restore last. A second test finds the largest
 * factor's limit on a small grid.
 */
#include "sources/surface_scale.h"

#include <array>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_problem.h"
#include "fixtures.h"
#include "sources/source_vertices.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace host {
namespace {

using fixtures::Surface;
using Position = std::array<double, 3>;

void simplify_here(Surface& surface) {
  PlenthQEMProxyLibrary::initialize();
  simplify(surface);
}

// simplified F times larger and put back: the same collapses as on a copy
// made F times larger, every vertex exactly at an input position
TEST(SurfaceScale, SimplifiesAsAScaledCopyAndWritesTheInputsPositions) {
  fixtures::ScopedWorkingDirectory directory;
  const auto input = fixtures::thick_bowl();
  std::set<Position> input_positions;
  for (index_t v = 0; v < input->nb_vertices(); ++v) {
    input_positions.insert(input->point(v).values());
  }
  std::set<index_t> triangle_counts;
  for (const double factor : {0.01, 3., 100.}) {
    SCOPED_TRACE(factor);
    auto surface = fixtures::copy(*input);
    const SurfaceScale scale(*surface, factor);
    const AttributeSources sources(*surface);
    simplify_here(*surface);
    // The argument is evaluated before restore runs, so resolve sees the positions as simplify
    // left them, still scaled.
    scale.restore(*surface, sources.resolve(*surface));

    auto expected = fixtures::scaled_copy(*input, factor);
    simplify_here(*expected);
    ASSERT_EQ(surface->nb_vertices(), expected->nb_vertices());
    ASSERT_EQ(surface->nb_polygons(), expected->nb_polygons());
    for (index_t t = 0; t < surface->nb_polygons(); ++t) {
      EXPECT_EQ(surface->polygon_vertices(t), expected->polygon_vertices(t));
    }
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
      const Position p = surface->point(v).values();
      EXPECT_EQ(input_positions.count(p), 1u) << v;
      const Position q = expected->point(v).values();
      for (int k = 0; k < 3; ++k) {
        // Multiplying p repeats the scaling's own rounding; dividing q might not give p back
        // exactly.
        EXPECT_EQ(p[k] * factor, q[k]) << v;
      }
    }
    // Equal counts would merge in the set, so its size shows whether all three factors gave
    // different results.
    triangle_counts.insert(surface->nb_polygons());
  }
  // the lever moves the result
  EXPECT_EQ(triangle_counts.size(), 3u);
}

TEST(SurfaceScale, ACoordinateBeyondDoublesIsRefused) {
  // out to 20
  EXPECT_THROW(SurfaceScale(*fixtures::grid(2, 2, 10.), 1e307), FileProblem);
  // 20 * 1e306 is 2e307 and fits, while 20 * 1e307 is 2e308, above the largest double of about
  // 1.8e308.
  EXPECT_NO_THROW(SurfaceScale(*fixtures::grid(2, 2, 10.), 1e306));
}

}  // namespace
}  // namespace host
}  // namespace varnel
