/*
 * Checks that live_arrays copies a surface into plain point and triangle arrays, leaving out
 * removed slots and renumbering the corners to match, without the surface being compacted first.
 */
#include "platform/mesh/surface/live_arrays.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace varnel {
namespace {

using Points = std::vector<std::array<double, 3>>;
using Triangles = std::vector<std::array<index_t, 3>>;

TEST(LiveArrays, AnUntouchedSurfaceAsItIs) {
  const auto tetrahedron = fixtures::tetrahedron();
  const MeshArrays arrays = live_arrays(*tetrahedron);
  EXPECT_EQ(arrays.points,
            (Points{{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}));
  EXPECT_EQ(arrays.triangles,
            (Triangles{{{0, 2, 1}}, {{0, 1, 3}}, {{1, 2, 3}}, {{0, 3, 2}}}));
}

TEST(LiveArrays, RemovedOnesLeftOutAndTheRestRenumberedInOrder) {
  auto tetrahedron = fixtures::tetrahedron();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*tetrahedron);
    // These are the three triangles with vertex 0 as a corner, so it is isolated afterwards.
    // Triangle (1, 2, 3) is left, and with vertex 0 gone its corners shift down to (0, 1, 2).
    for (const index_t t : {0u, 1u, 3u}) {
      builder->delete_triangle(t);
    }
    builder->delete_isolated_vertex(0);
  }
  const MeshArrays arrays = live_arrays(*tetrahedron);
  EXPECT_EQ(arrays.points, (Points{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}));
  EXPECT_EQ(arrays.triangles, (Triangles{{{0, 1, 2}}}));
  EXPECT_EQ(arrays.nb_triangles(), 1u);
}

TEST(LiveArrays, AnEmptySurfaceGivesEmptyArrays) {
  const MeshArrays arrays = live_arrays(TriangulatedSurface<3>());
  EXPECT_TRUE(arrays.points.empty());
  EXPECT_TRUE(arrays.triangles.empty());
}

}  // namespace
}  // namespace varnel
