#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/variable_attribute.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/modifier/collapse_validity.h"
#include "platform/modifier/triangulated_surface_modifier.h"

namespace varnel {
namespace {

using Modifier = TriangulatedSurfaceModifier<3>;

// topology alone: any turn short of a flip, any shape
const CollapseValidityBounds kTopologyOnly{179.9, 0.};

struct Editing {
  explicit Editing(std::unique_ptr<fixtures::Surface> s)
      : surface(std::move(s)),
        builder(TriangulatedSurfaceBuilder<3>::create(*surface)),
        modifier(*surface, *builder) {
    surface->enable_edges();
  }
  index_t edge(index_t a, index_t b) const {
    return *surface->edges().edge_from_vertices({{a, b}});
  }
  bool valid(index_t a, index_t b, const Point<3>& p,
             const CollapseValidityBounds& bounds = kTopologyOnly) const {
    return is_collapse_edge_valid(*surface, edge(a, b), p, bounds);
  }
  // live vertices - live edges + live triangles
  long euler() const {
    long edges = 0;
    for (index_t e = 0; e < surface->edges().nb_edges(); ++e) {
      edges += modifier.is_edge_active(e) ? 1 : 0;
    }
    return long(surface->nb_active_vertices()) - edges +
           long(surface->nb_active_polygons());
  }

  std::unique_ptr<fixtures::Surface> surface;
  std::unique_ptr<TriangulatedSurfaceBuilder<3>> builder;
  Modifier modifier;
};

TEST(CollapseValidity, RefusesCollapsesThatBreakTheTopology) {
  struct Case {
    const char* name;
    std::unique_ptr<fixtures::Surface> surface;
    index_t a, b;
  };
  Case cases[] = {
      {"tetrahedron would drop below 4 vertices", fixtures::tetrahedron(), 0,
       1},
      {"diagonal of a lone quad joins two border vertices",
       fixtures::cut_quad(), 0, 2},
      {"interior edge between border vertices", fixtures::grid(2, 2), 1, 5},
      {"non-manifold edge", fixtures::three_triangles_on_edge(), 0, 1},
      {"edge at a vertex with a non-manifold edge",
       fixtures::three_triangles_on_edge(), 0, 2},
      {"edge at a bow-tie vertex", fixtures::bow_tie(), 0, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editing editing(std::move(c.surface));
    for (const index_t end : {c.a, c.b}) {
      EXPECT_FALSE(editing.valid(c.a, c.b, editing.surface->point(end)));
    }
  }
}

TEST(CollapseValidity, NeverMovesTheBorder) {
  Editing editing(fixtures::grid(2, 2));
  const auto& p = [&](index_t v) { return editing.surface->point(v); };
  // vertex 4 is the only interior one
  EXPECT_TRUE(editing.valid(0, 4, p(0)));
  EXPECT_FALSE(editing.valid(0, 4, p(4)));
  EXPECT_FALSE(editing.valid(0, 1, p(0)));  // both ends on the border
  EXPECT_FALSE(editing.valid(0, 1, p(1)));
}

TEST(CollapseValidity, KeepsTheLastTriangleOfAnOpenComponent) {
  // a zero-length border edge: the border would not move, but nothing
  // would be left
  Editing editing(fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{0, 0, 0}}, Point<3>{{0, 1, 0}}},
      {{{0, 1, 2}}}));
  EXPECT_FALSE(editing.valid(0, 1, editing.surface->point(0)));
}

TEST(CollapseValidity, GuardsTheGeometry) {
  auto bumpy = fixtures::grid(4, 4);
  Editing editing(std::move(bumpy));
  // edge (6, 12) joins two interior vertices of the flat grid
  const Point<3> mid{{1.5, 1.5, 0}};
  const double nan = std::nan("");
  EXPECT_TRUE(editing.valid(6, 12, editing.surface->point(6),
                            default_collapse_validity_bounds()));
  EXPECT_TRUE(editing.valid(6, 12, mid, default_collapse_validity_bounds()));
  struct Case {
    const char* name;
    Point<3> point;
  };
  const Case refused[] = {
      {"not finite", Point<3>{{nan, 1, 0}}},
      {"lifted out of the plane", Point<3>{{1.5, 1.5, 0.8}}},
      {"beyond the neighbours: flips triangles", Point<3>{{4, 4, 0}}},
      {"onto a neighbour's line: degenerate triangles", Point<3>{{1, 3, 0}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(
        editing.valid(6, 12, c.point, default_collapse_validity_bounds()));
  }
}

TEST(CollapseEdge, OctahedronCollapseLeavesABipyramidAndItsRecord) {
  Editing editing(fixtures::octahedron());
  auto normals = editing.surface->vertex_attribute_manager()
                     .find_or_create_attribute<VariableAttribute, int>("n", 0);
  const index_t e = editing.edge(0, 2);
  const Point<3> target = editing.surface->point(2);
  ASSERT_TRUE(
      is_collapse_edge_valid(*editing.surface, e, target, kTopologyOnly));
  const auto info = editing.modifier.collapse_edge(e, target);

  EXPECT_EQ(info.vertex, 2u);  // the end already at the target stays
  EXPECT_TRUE(editing.surface->is_vertex_removed(0));
  EXPECT_EQ(editing.surface->point(2), target);
  EXPECT_EQ(info.removed_polygons.size(), 2u);
  EXPECT_EQ(info.removed_edges.size(), 3u);  // (0,2), and (0,4), (0,5) merged
  EXPECT_EQ(info.moved_corners.size(), 2u);  // 0 kept (0,3,4), (0,3,5)
  EXPECT_FALSE(editing.modifier.is_edge_active(e));
  EXPECT_EQ(editing.surface->nb_active_vertices(), 5u);
  EXPECT_EQ(editing.surface->nb_active_polygons(), 6u);
  EXPECT_EQ(editing.euler(), 2);
  EXPECT_EQ(normals->nb_elements(), 6u);

  // the record lists each edge at the remaining vertex once, with its
  // two triangles: 2 now neighbours 1, 3, 4, 5
  std::vector<index_t> others;
  for (const auto& entry : info.edges_around_vertex) {
    EXPECT_TRUE(editing.modifier.is_edge_active(entry.edge));
    EXPECT_EQ(entry.polygons.size(), 2u);
    const auto& ends = editing.surface->edges().edge_vertices(entry.edge);
    EXPECT_TRUE(ends[0] == 2 || ends[1] == 2);
    others.push_back(ends[0] == 2 ? ends[1] : ends[0]);
  }
  std::sort(others.begin(), others.end());
  EXPECT_EQ(others, (std::vector<index_t>{1, 3, 4, 5}));
  EXPECT_TRUE(fixtures::is_consistent(*editing.surface));

  // equator edges of the bipyramid fail the link condition; a pole edge
  // gives the tetrahedron, which is final
  EXPECT_FALSE(editing.valid(2, 3, editing.surface->point(2)));
  EXPECT_TRUE(editing.valid(2, 4, editing.surface->point(2)));
  editing.modifier.collapse_edge(editing.edge(2, 4), editing.surface->point(2));
  EXPECT_EQ(editing.surface->nb_active_vertices(), 4u);
  EXPECT_EQ(editing.euler(), 2);
  for (index_t e2 = 0; e2 < editing.surface->edges().nb_edges(); ++e2) {
    if (editing.modifier.is_edge_active(e2)) {
      const auto& ends = editing.surface->edges().edge_vertices(e2);
      EXPECT_FALSE(is_collapse_edge_valid(*editing.surface, e2,
                                          editing.surface->point(ends[0]),
                                          kTopologyOnly));
    }
  }
  EXPECT_TRUE(fixtures::is_consistent(*editing.surface));
}

TEST(CollapseEdge, RefusesAnInactiveEdge) {
  Editing editing(fixtures::octahedron());
  const index_t e = editing.edge(0, 2);
  editing.modifier.collapse_edge(e, editing.surface->point(0));
  EXPECT_THROW(editing.modifier.collapse_edge(e, editing.surface->point(0)),
               TarnicException);
  EXPECT_THROW(editing.modifier.collapse_edge(999, Point<3>{}),
               TarnicException);
  EXPECT_FALSE(editing.modifier.is_edge_active(999));
}

// collapse every valid edge of a bumpy open grid, over and over, checking
// the structure after each collapse and the topology at the end
TEST(CollapseEdge, ExhaustiveCollapsesKeepASoundDisc) {
  const index_t n = 12;
  auto surface = fixtures::grid(n, n, 0.1);
  {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.004, 0.004);
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
      Point<3> p = surface->point(v);
      p.set_value(2, 0.05 * std::sin(p.value(0) * 3) + noise(random));
      builder->set_point(v, p);
    }
  }
  std::vector<Point<3>> border;
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    if (surface->is_vertex_on_border(v)) {
      border.push_back(surface->point(v));
    }
  }
  Editing editing(std::move(surface));
  auto ids = editing.surface->vertex_attribute_manager()
                 .find_or_create_attribute<VariableAttribute, index_t>("id", 0);
  for (index_t v = 0; v < editing.surface->nb_vertices(); ++v) {
    ids->set_value(v, v);
  }
  const long euler = editing.euler();
  index_t nb_collapses = 0;
  for (bool progress = true; progress;) {
    progress = false;
    for (index_t e = 0; e < editing.surface->edges().nb_edges(); ++e) {
      if (!editing.modifier.is_edge_active(e)) {
        continue;
      }
      for (int end = 0; end < 2; ++end) {
        const index_t v = editing.surface->edges().edge_vertices(e)[end];
        const Point<3> target = editing.surface->point(v);
        if (is_collapse_edge_valid(*editing.surface, e, target)) {
          editing.modifier.collapse_edge(e, target);
          ASSERT_TRUE(fixtures::is_consistent(*editing.surface));
          ASSERT_EQ(editing.euler(), euler);
          ++nb_collapses;
          progress = true;
          break;
        }
      }
    }
  }
  EXPECT_GT(nb_collapses, 100u);
  const auto mapping = editing.modifier.clean();
  EXPECT_TRUE(fixtures::is_consistent(*editing.surface));
  EXPECT_EQ(editing.euler(), 1);
  ASSERT_EQ(ids->nb_elements(), editing.surface->nb_vertices());
  for (index_t old = 0; old < mapping.vertices.size(); ++old) {
    if (mapping.vertices[old] != NO_ID) {
      EXPECT_EQ(ids->value(mapping.vertices[old]), old);
    }
  }
  // every border vertex is still there, where it was
  index_t nb_border = 0;
  for (index_t v = 0; v < editing.surface->nb_vertices(); ++v) {
    if (editing.surface->is_vertex_on_border(v)) {
      ++nb_border;
      EXPECT_NE(
          std::find(border.begin(), border.end(), editing.surface->point(v)),
          border.end());
    }
  }
  EXPECT_EQ(nb_border, border.size());
}

}  // namespace
}  // namespace varnel
