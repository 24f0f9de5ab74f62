#include <cmath>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_edges.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"

namespace varnel {
namespace {

const double kNaN = std::nan("");

TEST(SharedPolygons, KeepsTheFirstListsOrderAndEveryMatch) {
  const PolygonsAroundVertex first{{5, 0}, {2, 1}, {9, 2}, {7, 0}};
  const PolygonsAroundVertex second{{7, 1}, {1, 2}, {5, 2}, {7, 0}};
  // 7 is in the second list twice: the scan does not stop at a match
  EXPECT_EQ(SurfaceSimplifierPeer::shared_polygons(first, second),
            (SurfaceSimplifierPeer::PolygonList{5, 7, 7}));
  EXPECT_TRUE(SurfaceSimplifierPeer::shared_polygons(first, {}).empty());
}

TEST(CollapsedVertexNormal, EmptyWhenTheEdgeHoldsEveryTriangle) {
  auto quad = fixtures::cut_quad();
  SurfaceSimplifier simplifier(*quad);
  SurfaceSimplifierPeer steps(simplifier);
  // the diagonal (0, 2) carries both triangles
  EXPECT_FALSE(steps.collapsed_vertex_normal(0, 2));
  EXPECT_FALSE(steps.collapsed_vertex_normal(2, 0));
}

TEST(CollapsedVertexNormal, FlatFanGivesThePlaneNormal) {
  auto grid = fixtures::grid(2, 2);
  SurfaceSimplifier simplifier(*grid);
  SurfaceSimplifierPeer steps(simplifier);
  // interior vertex 4 and its neighbour 0 along a diagonal
  for (const auto& ends : {std::array<index_t, 2>{{4, 0}}, {{0, 4}}}) {
    const auto normal = steps.collapsed_vertex_normal(ends[0], ends[1]);
    ASSERT_TRUE(normal);
    EXPECT_EQ(*normal, Vector<3>({0, 0, 1}));
    EXPECT_EQ(
        SurfaceSimplifierPeer::normal_deviation(Vector<3>({0, 0, 1}), *normal),
        0.);
  }
}

TEST(CollapsedVertexNormal, SheetsThatCancelGiveNothing) {
  // two copies of one triangle facing opposite ways, hinged on (0, 3)
  // with a third vertex so the edge (0, 3) is not shared by them
  auto fold =
      fixtures::make_surface({Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
                              Point<3>{{0, 1, 0}}, Point<3>{{-1, -1, 0}}},
                             {{{0, 1, 2}}, {{0, 2, 1}}, {{3, 1, 0}}});
  SurfaceSimplifier simplifier(*fold);
  SurfaceSimplifierPeer steps(simplifier);
  // kept 0 contributes +z and -z; the moved vertex 3's triangle (3, 1, 0)
  // is shared with 0 and left out
  EXPECT_FALSE(steps.collapsed_vertex_normal(0, 3));
}

TEST(CollapsedVertexNormal, ReshapedDegenerateTriangleIsLeftOut) {
  // moving 1 onto 0 flattens (1, 2, 3) onto the line through 0, 2 and 3,
  // so only (0, 4, 5), facing +z, counts
  auto surface = fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{0, 1, 1}}, Point<3>{{1, 0, 0}},
       Point<3>{{2, 0, 0}}, Point<3>{{-1, 0, 0}}, Point<3>{{-1, -1, 0}},
       Point<3>{{0, 2, 0}}},
      {{{1, 2, 3}}, {{0, 4, 5}}, {{0, 6, 1}}});
  SurfaceSimplifier simplifier(*surface);
  SurfaceSimplifierPeer steps(simplifier);
  const auto normal = steps.collapsed_vertex_normal(0, 1);
  ASSERT_TRUE(normal);
  EXPECT_EQ(*normal, Vector<3>({0, 0, 1}));
}

TEST(NormalDeviation, ZeroOneTwo) {
  const Vector<3> z({0, 0, 1});
  struct Case {
    Vector<3> other;
    double deviation;
  };
  const Case cases[] = {{z, 0.},
                        {Vector<3>({0, 0, -1}), 2.},
                        {Vector<3>({1, 0, 0}), 1.},
                        {Vector<3>({0, 1, 0}), 1.}};
  for (const auto& c : cases) {
    EXPECT_EQ(SurfaceSimplifierPeer::normal_deviation(z, c.other), c.deviation);
    EXPECT_EQ(SurfaceSimplifierPeer::normal_deviation(c.other, z), c.deviation);
  }
  EXPECT_TRUE(std::isnan(
      SurfaceSimplifierPeer::normal_deviation(z, Vector<3>({kNaN, 0, 0}))));
}

}  // namespace
}  // namespace varnel
