/*
 * Checks the queries of a surface, its optional edge table and the builder that edits it, on small
 * shapes whose answers can be counted by hand. The builder changes the surface it was created on,
 * so the tests edit through one and read through the other. Edges can be read only between
 * enable_edges() and disable_edges(), and edits made in that time must keep them up to date. Edits
 * and refused calls are followed by fixtures::is_consistent() on the surface.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_edges.h"

namespace varnel {
namespace {

TEST(SurfaceQueries, CountsPointsAndTriangles) {
  auto surface = fixtures::tetrahedron();
  EXPECT_EQ(surface->nb_vertices(), 4u);
  EXPECT_EQ(surface->nb_polygons(), 4u);
  EXPECT_EQ(surface->point(3), (Point<3>{{0, 0, 1}}));
  // Triangle 2 has the corners 1, 2 and 3, so its local points 0 and 2 are the surface's vertices
  // 1 and 3.
  const auto triangle = surface->triangle(2);
  EXPECT_EQ(triangle.point(0), surface->point(1));
  EXPECT_EQ(&triangle.point(2), &surface->point(3));  // refers, not copies
  EXPECT_DOUBLE_EQ(surface->edge_length({{1, 2}}), std::sqrt(2.));
  EXPECT_TRUE(fixtures::is_consistent(*surface));
}

TEST(PolygonsAroundVertex, HoldsTheWholeFanAlsoWhenNotConnected) {
  // The two triangles share vertex 0 but no edge, so a walk from one to the next across edges
  // would find only one of them.
  auto bow_tie = fixtures::bow_tie();
  const auto& fan = bow_tie->polygons_around_vertex(0);
  ASSERT_EQ(fan.size(), 2u);
  EXPECT_EQ(fan[0], PolygonVertex(0, 0));
  EXPECT_EQ(fan[1], PolygonVertex(1, 0));
  // same storage on every call: answered by reference
  EXPECT_EQ(&bow_tie->polygons_around_vertex(0), &fan);

  auto octahedron = fixtures::octahedron();
  // Eight triangles with three corners each, spread evenly over six vertices, give four per
  // vertex.
  for (index_t v = 0; v < 6; ++v) {
    EXPECT_EQ(octahedron->polygons_around_vertex(v).size(), 4u);
  }
}

TEST(PolygonVertexNormal, NormalisedSumOrEmpty) {
  auto grid = fixtures::grid(2, 2);
  for (index_t v = 0; v < grid->nb_vertices(); ++v) {
    ASSERT_TRUE(grid->polygon_vertex_normal(v));
    // The sheet is flat, so the result is compared exactly, without a tolerance.
    EXPECT_EQ(*grid->polygon_vertex_normal(v), Vector<3>({0, 0, 1}));
  }
  auto tetrahedron = fixtures::tetrahedron();
  const auto corner = tetrahedron->polygon_vertex_normal(0);
  ASSERT_TRUE(corner);
  // The three faces at the origin lie in the coordinate planes and face -x, -y and -z. They have
  // equal areas, so the sum points along (-1, -1, -1) with or without area weights, and its unit
  // form has -1 / sqrt(3) in each place.
  const double third = -1. / std::sqrt(3.);
  EXPECT_NEAR(corner->value(0), third, 1e-15);
  EXPECT_NEAR(corner->value(1), third, 1e-15);
  EXPECT_NEAR(corner->value(2), third, 1e-15);

  // two sheets facing opposite ways cancel; an isolated vertex has none
  auto folded =
      fixtures::make_surface({Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
                              Point<3>{{0, 1, 0}}, Point<3>{{5, 5, 5}}},
                             {{{0, 1, 2}}, {{0, 2, 1}}});
  EXPECT_FALSE(folded->polygon_vertex_normal(0));
  EXPECT_FALSE(folded->polygon_vertex_normal(3));
}

TEST(SurfaceEdges, OneEdgePerVertexPairWithOrderedEnds) {
  struct Case {
    const char* name;
    std::unique_ptr<fixtures::Surface> surface;
    index_t nb_edges;
  };
  // On a closed surface each edge belongs to two triangles, so 4 * 3 / 2 = 6 and 8 * 3 / 2 = 12.
  // The grid has 9 edges along x, 8 along y and 6 diagonals. Three triangles on one edge give 1 +
  // 3 * 2 = 7.
  Case cases[] = {{"tetrahedron", fixtures::tetrahedron(), 6},
                  {"octahedron", fixtures::octahedron(), 12},
                  {"grid 3x2", fixtures::grid(3, 2), 3 * 3 + 4 * 2 + 6},
                  {"three on an edge", fixtures::three_triangles_on_edge(), 7},
                  {"bow tie", fixtures::bow_tie(), 6}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& surface = *c.surface;
    EXPECT_FALSE(surface.are_edges_enabled());
    EXPECT_THROW(surface.edges(), TarnicException);
    surface.enable_edges();
    const auto& edges = surface.edges();
    EXPECT_EQ(edges.nb_edges(), c.nb_edges);
    for (index_t e = 0; e < edges.nb_edges(); ++e) {
      const auto& ends = edges.edge_vertices(e);
      // The ends are stored with the smaller index first, yet a lookup must find the edge with its
      // ends given either way round.
      EXPECT_LT(ends[0], ends[1]);
      EXPECT_EQ(edges.edge_from_vertices({{ends[1], ends[0]}}), e);
      EXPECT_EQ(edges.edge_from_vertices(ends), e);
    }
    EXPECT_TRUE(fixtures::is_consistent(surface));
    surface.disable_edges();
    EXPECT_FALSE(surface.are_edges_enabled());
  }
}

TEST(SurfaceEdges, NoEdgeBetweenVerticesWithoutACommonTriangle) {
  auto surface = fixtures::octahedron();
  surface->enable_edges();
  EXPECT_FALSE(surface->edges().edge_from_vertices({{0, 1}}));  // +x, -x
  // An index that belongs to no vertex gets an empty answer, not an exception.
  EXPECT_FALSE(surface->edges().edge_from_vertices({{0, 99}}));
}

TEST(SurfaceBorder, FoundFromTheFan) {
  auto grid = fixtures::grid(2, 2);
  // Vertex 4 is the middle of the 3 x 3 vertices and the only one with triangles all around it.
  EXPECT_FALSE(grid->is_vertex_on_border(4));
  for (const index_t v : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u}) {
    EXPECT_TRUE(grid->is_vertex_on_border(v)) << v;
  }
  EXPECT_FALSE(fixtures::octahedron()->is_vertex_on_border(0));
}

TEST(TriangulatedSurfaceBuilder, RefusesBadIndicesAndLeavesTheSurfaceAlone) {
  auto surface = fixtures::cut_quad();
  surface->enable_edges();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  // The triangle has to go first, because a vertex that still has triangles is refused. Both
  // removed elements keep their slots, so index 3 is in range but removed, while index 4 is out of
  // range.
  builder->delete_triangle(1);
  builder->delete_isolated_vertex(3);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"vertex out of range",
       [&] {
         builder->create_triangle({{0, 1, 4}});
       },
       "Vertex index 4 is out of range"},
      {"repeated corner",
       [&] {
         builder->create_triangle({{0, 1, 1}});
       },
       "repeats a vertex"},
      {"removed vertex",
       [&] {
         builder->create_triangle({{0, 1, 3}});
       },
       "Vertex 3 has been removed"},
      {"removed triangle", [&] { builder->delete_triangle(1); },
       "Triangle 1 has been removed"},
      {"triangle out of range", [&] { builder->delete_triangle(7); },
       "Triangle index 7 is out of range"},
      {"vertex with triangles", [&] { builder->delete_isolated_vertex(0); },
       "still has triangles"},
      {"set point out of range", [&] { builder->set_point(10, Point<3>{}); },
       "out of range"},
      {"replace by itself", [&] { builder->replace_vertex(1, 1); },
       "by itself"},
      {"replace within a triangle", [&] { builder->replace_vertex(1, 2); },
       "holds both vertices"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const TarnicException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what();
    }
    // Checked after each case, so an edit that was half done before the exception shows up under
    // the case that caused it.
    EXPECT_EQ(surface->nb_polygons(), 2u);
    EXPECT_EQ(surface->nb_active_polygons(), 1u);
    EXPECT_TRUE(fixtures::is_consistent(*surface));
  }
}

TEST(TriangulatedSurfaceBuilder, KeepsEnabledEdgesInStepWithEdits) {
  auto surface = fixtures::grid(2, 1);
  surface->enable_edges();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  // Copied as a number before the edits, since the table itself changes with them.
  const index_t nb_edges = surface->edges().nb_edges();
  const index_t apex = builder->create_vertex(Point<3>{{1, -1, 0}});
  builder->create_triangle({{0, apex, 1}});
  EXPECT_EQ(surface->edges().nb_edges(), nb_edges + 2);  // (0,1) is shared
  EXPECT_TRUE(fixtures::is_consistent(*surface));

  // merge vertex 2 into 1's neighbour 5 after removing their common triangle
  const auto removed = builder->delete_triangle(2);  // (1, 2, 5)
  // Edge (1,5) is not among the removed ones because the neighbouring triangle still uses it.
  EXPECT_EQ(removed.size(), 2u);                     // (1,2) and (2,5)
  // This has to follow the deletion: while a live triangle holds both 2 and 5, the replacement is
  // refused.
  builder->replace_vertex(2, 5);
  builder->delete_isolated_vertex(2);
  EXPECT_TRUE(fixtures::is_consistent(*surface));
  // Closes the gaps left by the removals: 7 vertices become 6 and 5 triangles become 4. Ids taken
  // before this call may no longer fit.
  builder->compact();
  EXPECT_EQ(surface->nb_vertices(), 6u);
  EXPECT_EQ(surface->nb_polygons(), 4u);
  EXPECT_TRUE(fixtures::is_consistent(*surface));
}

}  // namespace
}  // namespace varnel
