#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_generators.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"

namespace varnel {
namespace {

const double kNaN = std::nan("");

// the prediction as it reads, with nothing made faster: the triangles on
// the edge found by scanning one fan against the other, the normals summed
// in fan order
absl::optional<Vector<3>> plain_prediction(const fixtures::Surface& surface,
                                           index_t kept, index_t moved) {
  const PolygonsAroundVertex& kept_fan = surface.polygons_around_vertex(kept);
  const PolygonsAroundVertex& moved_fan = surface.polygons_around_vertex(moved);
  const auto in_both = [&](index_t polygon) {
    for (const auto& a : kept_fan) {
      for (const auto& b : moved_fan) {
        if (a.polygon_id == polygon && b.polygon_id == polygon) {
          return true;
        }
      }
    }
    return false;
  };
  double x = 0.;
  double y = 0.;
  double z = 0.;
  const auto add = [&](const absl::optional<Vector<3>>& normal) {
    if (normal) {
      x += normal->value(0);
      y += normal->value(1);
      z += normal->value(2);
    }
  };
  for (const auto& corner : kept_fan) {
    if (!in_both(corner.polygon_id)) {
      add(surface.triangle(corner.polygon_id).normal());
    }
  }
  for (const auto& corner : moved_fan) {
    if (!in_both(corner.polygon_id)) {
      auto triangle = surface.triangle(corner.polygon_id);
      triangle.set_point(corner.vertex_id, surface.point(kept));
      add(triangle.normal());
    }
  }
  double squares = 0.;
  squares += x * x;
  squares += y * y;
  squares += z * z;
  const double length = std::sqrt(squares);
  if (!(length > 1e-30)) {
    return absl::nullopt;
  }
  return Vector<3>({x / length, y / length, z / length});
}

// a cone of `nb` triangles around vertex 0: a fan longer than fits inline
std::unique_ptr<fixtures::Surface> cone(index_t nb) {
  std::vector<Point<3>> points{Point<3>{{0, 0, 1}}};
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t i = 0; i < nb; ++i) {
    const double angle = 6.283185307179586 * i / nb;
    points.push_back(Point<3>{{std::cos(angle), std::sin(angle), 0.1 * i}});
    triangles.push_back({{0, 1 + i, 1 + (i + 1) % nb}});
  }
  return fixtures::make_surface(points, triangles);
}

// the fast reading (both predictions side by side, no scan of one fan
// against the other) gives the same bits on every edge, both ways round,
// closed, open, noisy and non-manifold
TEST(CollapsedVertexNormal, SameBitsAsThePlainReadingOnEveryEdge) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> make;
  };
  const Case cases[] = {
      {"sphere", [] { return create_cube_sphere(6); }},
      {"noisy sheet", [] { return create_noisy_sheet(12, 9, 0.02, 3); }},
      {"torus", [] { return create_torus(16, 8, 1., 0.3); }},
      {"long fan", [] { return cone(23); }},
      {"three triangles on an edge", fixtures::three_triangles_on_edge},
      {"bow tie", fixtures::bow_tie},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = c.make();
    SurfaceSimplifier simplifier(*surface);
    SurfaceSimplifierPeer steps(simplifier);
    const auto& edges = surface->edges();
    for (index_t edge = 0; edge < edges.nb_edges(); ++edge) {
      const auto ends = edges.edge_vertices(edge);
      for (const auto& way : {ends, {{ends[1], ends[0]}}}) {
        SCOPED_TRACE(edge);
        const auto both = steps.predicted_normals(way[0], way[1]);
        const absl::optional<Vector<3>> expected[2] = {
            plain_prediction(*surface, way[0], way[1]),
            plain_prediction(*surface, way[1], way[0])};
        for (int end = 0; end < 2; ++end) {
          const auto& normal = both[end];
          ASSERT_EQ(normal.has_value(), expected[end].has_value());
          if (normal) {
            // exact bits: == alone would let -0 pass for 0
            for (index_t axis = 0; axis < 3; ++axis) {
              ASSERT_EQ(std::signbit(normal->value(axis)),
                        std::signbit(expected[end]->value(axis)));
              ASSERT_EQ(normal->value(axis), expected[end]->value(axis));
            }
          }
        }
        EXPECT_EQ(steps.collapsed_vertex_normal(way[0], way[1]), both[0]);
      }
    }
  }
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
