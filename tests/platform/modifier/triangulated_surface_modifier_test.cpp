#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/variable_attribute.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/modifier/collapse_validity.h"
#include "platform/modifier/triangulated_surface_modifier.h"

namespace varnel {
namespace {

using Modifier = TriangulatedSurfaceModifier<3>;

// topology alone: any turn short of a flip, any shape
const CollapseValidityBounds kTopologyOnly{179.9, 0.};

// where survey and scan data lie: a metre a float's step
const Point<3> kSurveyCoordinates{{610000.37, 9300000.41, 27.3}};

// every point scaled about the origin, then moved by `by`
std::unique_ptr<fixtures::Surface> placed(
    std::unique_ptr<fixtures::Surface> surface, double scale,
    const Point<3>& by) {
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    builder->set_point(v, surface->point(v) * scale + by);
  }
  return surface;
}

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

TEST(CollapseValidity, NeverMovesAVertexAtAPositionAnotherHolds) {
  // floor vertex 12 at (2, 2) is interior to the floor, and the wall's
  // bottom vertex 27 stands at its place
  Editing editing(fixtures::floor_and_wall(4, 0.));
  const auto& p = [&](index_t v) { return editing.surface->point(v); };
  EXPECT_FALSE(editing.valid(12, 7, p(7)));
  EXPECT_TRUE(editing.valid(12, 7, p(12)));  // 7 comes to it
  EXPECT_TRUE(editing.valid(6, 7, p(6)));    // away from the wall
  // the same from the surface alone, without a modifier
  auto alone = fixtures::copy(*editing.surface);
  alone->enable_edges();
  const index_t edge = *alone->edges().edge_from_vertices({{12, 7}});
  EXPECT_FALSE(is_collapse_edge_valid(*alone, edge, p(7), kTopologyOnly));
  EXPECT_TRUE(is_collapse_edge_valid(*alone, edge, p(12), kTopologyOnly));
  // the wall taken away by the builder: nothing else holds (2, 2) now
  for (index_t t = 32; t < 40; ++t) {
    editing.builder->delete_triangle(t);
  }
  EXPECT_TRUE(editing.valid(12, 7, p(7)));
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

// the ten triangles around edge (0, 1) of a bumpy grid, and nothing else:
// both ends inside, so whatever refuses a collapse is the fan itself
std::unique_ptr<fixtures::Surface> bumpy_edge_star() {
  return fixtures::make_surface(
      {Point<3>{{2, 1, 0}}, Point<3>{{2, 2, -0.08}}, Point<3>{{1, 0, 0}},
       Point<3>{{1, 1, -0.08}}, Point<3>{{1, 2, 0.04}}, Point<3>{{2, 0, 0.08}},
       Point<3>{{2, 3, 0.04}}, Point<3>{{3, 1, 0.08}}, Point<3>{{3, 2, 0}},
       Point<3>{{3, 3, -0.08}}},
      {{{2, 5, 0}},
       {{2, 0, 3}},
       {{3, 0, 1}},
       {{3, 1, 4}},
       {{4, 1, 6}},
       {{5, 7, 0}},
       {{0, 7, 8}},
       {{0, 8, 1}},
       {{1, 8, 9}},
       {{1, 9, 6}}});
}

// a flat disc around the edge (p, q), p = 0 lifted: 80 triangles around q
// (ring points 2 to 82, from -80 to 80 degrees), 11 around p. Onto p, the
// fan of q rises into a cone, and a small upright triangle (92, 93, 94)
// stands across the new (0, 77, 78): the 76th of the changed triangles,
// beyond the first 64 that the test tries a box against at once
std::unique_ptr<fixtures::Surface> wide_crossing_disc() {
  const double degree = std::acos(-1.) / 180.;
  std::vector<Point<3>> points{Point<3>{{-2, 0, 1.2}}, Point<3>{{2, 0, 0}}};
  const auto ring = [&](double angle) {
    points.push_back(Point<3>{
        {8 * std::cos(angle * degree), 8 * std::sin(angle * degree), 0}});
  };
  for (int k = 0; k <= 80; ++k) {
    ring(-80 + 2 * k);
  }
  for (int k = 0; k < 9; ++k) {
    ring(100 + 20 * k);
  }
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t k = 2; k < 82; ++k) {
    triangles.push_back({{1, k, k + 1}});
  }
  triangles.push_back({{1, 82, 0}});
  for (index_t k = 82; k < 91; ++k) {
    triangles.push_back({{0, k, k + 1}});
  }
  triangles.push_back({{0, 91, 2}});
  triangles.push_back({{0, 2, 1}});
  // through the middle of (0, 77, 78) after the collapse, above the disc
  // before it
  const Point<3> middle = (points[0] + points[77] + points[78]) * (1. / 3.);
  const Point<3> along = (points[78] - points[77]) * 0.1;
  points.push_back(Point<3>{{middle.value(0), middle.value(1), 0.3}});
  points.push_back(Point<3>{{middle.value(0), middle.value(1), 0.7}});
  points.push_back(Point<3>{{middle.value(0) + along.value(0),
                             middle.value(1) + along.value(1), 0.5}});
  triangles.push_back({{92, 93, 94}});
  return fixtures::make_surface(points, triangles);
}

// the flat 4 x 4 grid and a small separate triangle in its plane, inside
// (6, 7, 12) and no other: collapsed onto 6, (12, 7, 13) becomes
// (6, 7, 13), which covers the small one; every pair lies in one plane
std::unique_ptr<fixtures::Surface> grid_with_chip() {
  const auto grid = fixtures::grid(4, 4);
  std::vector<Point<3>> points;
  for (index_t v = 0; v < grid->nb_vertices(); ++v) {
    points.push_back(grid->point(v));
  }
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t t = 0; t < grid->nb_polygons(); ++t) {
    triangles.push_back(grid->polygon_vertices(t));
  }
  const index_t chip = static_cast<index_t>(points.size());
  points.push_back(Point<3>{{1.75, 1.15, 0}});
  points.push_back(Point<3>{{1.85, 1.15, 0}});
  points.push_back(Point<3>{{1.8, 1.25, 0}});
  triangles.push_back({{chip, chip + 1, chip + 2}});
  return fixtures::make_surface(points, triangles);
}

// the crossing disc with its separate triangle reaching the ring: one
// corner a vertex of its own at ring vertex 2's place, as a file keeps a
// seam. it touches (1, 2, 3) there alone; (0, 2, 3), after the collapse
// onto 0, crosses it
std::unique_ptr<fixtures::Surface> disc_touched_at_a_seam() {
  const auto disc = fixtures::crossing_disc();
  std::vector<Point<3>> points;
  for (index_t v = 0; v < disc->nb_vertices(); ++v) {
    points.push_back(disc->point(v));
  }
  points[11] = points[2];
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t t = 0; t < disc->nb_polygons(); ++t) {
    triangles.push_back(disc->polygon_vertices(t));
  }
  return fixtures::make_surface(points, triangles);
}

TEST(CollapseValidity, RefusesCollapsesThatMakeTheSurfaceMeetItself) {
  // an inner vertex of the inner shell, pushed out through the outer one
  const auto through_shell = [](const fixtures::Surface& s, index_t a,
                                index_t b) {
    return (s.point(a) + s.point(b)) * (0.5 * 1.05);
  };
  const auto middle = [](const fixtures::Surface& s, index_t a, index_t b) {
    return (s.point(a) + s.point(b)) * 0.5;
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> surface;
    index_t a, b;
    std::function<Point<3>(const fixtures::Surface&, index_t, index_t)> target;
    const CollapseValidityBounds* bounds;
  };
  const Case cases[] = {
      {"the disc's new triangle (0, 2, 3) would cross a separate triangle",
       fixtures::crossing_disc, 0, 1,
       [](const fixtures::Surface& s, index_t a, index_t) {
         return s.point(a);
       },
       &default_collapse_validity_bounds()},
      // centimetres where a float's step is a metre
      {"the same crossing, a hundredth of the size, far from the origin",
       [] {
         return placed(fixtures::crossing_disc(), 0.01, kSurveyCoordinates);
       },
       0, 1,
       [](const fixtures::Surface& s, index_t a, index_t) {
         return s.point(a);
       },
       &kTopologyOnly},
      // 42 vertices a shell: (42, 54) is the inner shell's edge between
      // icosahedron corner 0 and the first midpoint made, of (0, 11)
      {"a fan of the inner shell pushed through the outer one",
       [] { return fixtures::nested_icospheres(1); }, 42, 54, through_shell,
       &kTopologyOnly},
      {"the same far from the origin",
       [] {
         return placed(fixtures::nested_icospheres(1), 1., kSurveyCoordinates);
       },
       42, 54,
       [](const fixtures::Surface& s, index_t a, index_t b) {
         const Point<3> middle = (s.point(a) + s.point(b)) * 0.5;
         return kSurveyCoordinates + (middle - kSurveyCoordinates) * 1.05;
       },
       &kTopologyOnly},
      // two of the new fan's triangles turn over (by up to 169 degrees):
      // seen along its axis the fan folds, so the proof at once must fail,
      // and the pair tests find (0, 7, 5) crossing (1, 9, 6)
      {"the new fan folds over itself and two of its triangles cross",
       bumpy_edge_star, 0, 1,
       [](const fixtures::Surface&, index_t, index_t) {
         return Point<3>{{2, 3.6, 0}};
       },
       &kTopologyOnly},
      {"a fan of 80 triangles, the 76th pushed through a separate one",
       wide_crossing_disc, 0, 1,
       [](const fixtures::Surface& s, index_t a, index_t) {
         return s.point(a);
       },
       &kTopologyOnly},
      {"a new triangle crosses one that touched the old one only at a "
       "position both hold through vertices of their own",
       disc_touched_at_a_seam, 0, 1,
       [](const fixtures::Surface& s, index_t a, index_t) {
         return s.point(a);
       },
       &default_collapse_validity_bounds()},
      {"flat: a new triangle of the grid lies over a separate one in its "
       "plane",
       grid_with_chip, 6, 12,
       [](const fixtures::Surface& s, index_t a, index_t) {
         return s.point(a);
       },
       &kTopologyOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editing editing(c.surface());
    const Point<3> target = c.target(*editing.surface, c.a, c.b);
    EXPECT_FALSE(editing.valid(c.a, c.b, target, *c.bounds));
    // without a modifier, the same answer from the surface alone
    auto alone = fixtures::copy(*editing.surface);
    alone->enable_edges();
    EXPECT_FALSE(is_collapse_edge_valid(
        *alone, *alone->edges().edge_from_vertices({{c.a, c.b}}), target,
        *c.bounds));
  }
  // what refuses is the other sheet: moved away by the builder, outside
  // the modifier, it lets the collapse through
  Editing disc(fixtures::crossing_disc());
  const Point<3> p = disc.surface->point(0);
  EXPECT_FALSE(disc.valid(0, 1, p, default_collapse_validity_bounds()));
  for (const index_t v : {10, 11, 12}) {
    disc.builder->set_point(v, disc.surface->point(v) + Point<3>{{0, 0, 100}});
  }
  EXPECT_TRUE(disc.valid(0, 1, p, default_collapse_validity_bounds()));
  // a meeting already there may stay: with vertex 1 lifted, (1, 2, 3)
  // crosses the separate triangle before the collapse as (0, 2, 3) after
  Editing crossed(fixtures::crossing_disc());
  crossed.builder->set_point(1, Point<3>{{2, 0, 1}});
  EXPECT_TRUE(crossed.valid(0, 1, p));
  Editing shells(fixtures::nested_icospheres(1));
  EXPECT_TRUE(shells.valid(42, 54, middle(*shells.surface, 42, 54)));
  // folded along its axis too, but meeting nothing: let through
  Editing folded(bumpy_edge_star());
  EXPECT_TRUE(folded.valid(0, 1, Point<3>{{2.5, 3.2, 0.1}}));
  // the chip moved into (5, 6, 11), which stays as it is: it meets that
  // one already, and none of the new triangles in its plane
  Editing chipped(grid_with_chip());
  for (const index_t v : {25, 26, 27}) {
    chipped.builder->set_point(
        v, chipped.surface->point(v) + Point<3>{{-1.15, 0.05, 0}});
  }
  EXPECT_TRUE(chipped.valid(6, 12, chipped.surface->point(6)));
  // the wide fan's cone without the upright triangle meets nothing
  Editing wide(wide_crossing_disc());
  wide.builder->delete_triangle(92);
  EXPECT_TRUE(wide.valid(0, 1, wide.surface->point(0)));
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

// recorded answers of is_collapse_edge_valid on every edge of small named
// surfaces, through rounds of collapses whose records are checked against
// the surface. a query is keyed by its vertex pair and target, so the
// figures do not depend on how edges are numbered or visited

// splitmix64's finaliser: a well-spread value of a query's key
std::uint64_t mixed(std::uint64_t key) {
  key += 0x9e3779b97f4a7c15u;
  key = (key ^ (key >> 30)) * 0xbf58476d1ce4e5b9u;
  key = (key ^ (key >> 27)) * 0x94d049bb133111ebu;
  return key ^ (key >> 31);
}

// the targets asked of each edge (a, b), a < b: both ends, the middle, and
// a point off the middle, refused wherever the surface is not bent enough
constexpr int kNbTargets = 4;
std::array<Point<3>, kNbTargets> targets(const fixtures::Surface& surface,
                                         index_t a, index_t b) {
  const Point<3>& pa = surface.point(a);
  const Point<3>& pb = surface.point(b);
  const Point<3> middle = (pa + pb) * 0.5;
  const double length = surface.edge_length({{a, b}});
  const Point<3> off =
      middle + Point<3>{{0.1 * length, -0.2 * length, 0.3 * length}};
  return {{pa, pb, middle, off}};
}

// a wider turn and a floor that triangles fall below after a few rounds,
// where whether a triangle gets worse decides
const CollapseValidityBounds kHalfQualityFloor{25., 0.5};

struct Answers {
  index_t nb_edges;
  // per target with the default bounds, then the middle on topology alone
  // and with the half quality floor
  std::array<index_t, kNbTargets + 2> nb_valid;
  // sum of the mixed keys of the valid queries
  std::uint64_t digest;

  bool operator==(const Answers& other) const {
    return nb_edges == other.nb_edges && nb_valid == other.nb_valid &&
           digest == other.digest;
  }
};

// written as the table of cases writes it
std::ostream& operator<<(std::ostream& out, const Answers& answers) {
  out << "{" << answers.nb_edges << ", {";
  for (const index_t count : answers.nb_valid) {
    out << count << (&count == &answers.nb_valid.back() ? "" : ", ");
  }
  return out << "}, 0x" << std::hex << answers.digest << std::dec << "u}";
}

Answers answers_on_every_edge(const fixtures::Surface& surface) {
  Answers answers{0, {}, 0};
  const auto& edges = surface.edges();
  for (index_t e = 0; e < edges.nb_edges(); ++e) {
    if (edges.is_edge_removed(e)) {
      continue;
    }
    const auto& ends = edges.edge_vertices(e);
    const auto points = targets(surface, ends[0], ends[1]);
    const std::uint64_t key =
        (std::uint64_t{ends[0]} << 36) ^ (std::uint64_t{ends[1]} << 4);
    const auto count = [&](int slot, bool valid) {
      if (valid) {
        ++answers.nb_valid[slot];
        answers.digest += mixed(key ^ std::uint64_t(slot));
      }
    };
    ++answers.nb_edges;
    for (int k = 0; k < kNbTargets; ++k) {
      count(k, is_collapse_edge_valid(surface, e, points[k]));
    }
    count(kNbTargets,
          is_collapse_edge_valid(surface, e, points[2], kTopologyOnly));
    count(kNbTargets + 1,
          is_collapse_edge_valid(surface, e, points[2], kHalfQualityFloor));
  }
  return answers;
}

// collapses the edge and checks its record against the surface: the kept
// end, the triangles on the edge and the corners moved (in fan order), the
// edges that went, and each edge at the kept end once with its triangles
void collapse_and_check(Editing& editing, index_t edge, const Point<3>& p) {
  const auto& surface = *editing.surface;
  const auto& edges = surface.edges();
  const auto ends = edges.edge_vertices(edge);
  const bool second_stays =
      surface.point(ends[1]) == p && surface.point(ends[0]) != p;
  const index_t kept = ends[second_stays ? 1 : 0];
  const index_t moved = ends[second_stays ? 0 : 1];
  const auto holds = [&](index_t triangle, index_t v) {
    const auto& corners = surface.polygon_vertices(triangle);
    return std::find(corners.begin(), corners.end(), v) != corners.end();
  };
  std::vector<index_t> on_edge;
  for (const auto& corner : surface.polygons_around_vertex(kept)) {
    if (holds(corner.polygon_id, moved)) {
      on_edge.push_back(corner.polygon_id);
    }
  }
  std::vector<PolygonVertex> moved_corners;
  for (const auto& corner : surface.polygons_around_vertex(moved)) {
    if (!holds(corner.polygon_id, kept)) {
      moved_corners.push_back(corner);
    }
  }
  std::vector<bool> active_before(edges.nb_edges());
  for (index_t e = 0; e < edges.nb_edges(); ++e) {
    active_before[e] = editing.modifier.is_edge_active(e);
  }

  const auto info = editing.modifier.collapse_edge(edge, p);

  EXPECT_EQ(info.vertex, kept);
  EXPECT_EQ(surface.point(kept), p);
  EXPECT_TRUE(surface.is_vertex_removed(moved));
  EXPECT_EQ(std::vector<index_t>(info.removed_polygons.begin(),
                                 info.removed_polygons.end()),
            on_edge);
  EXPECT_EQ(std::vector<PolygonVertex>(info.moved_corners.begin(),
                                       info.moved_corners.end()),
            moved_corners);
  std::vector<index_t> gone;
  for (index_t e = 0; e < edges.nb_edges(); ++e) {
    if (active_before[e] && !editing.modifier.is_edge_active(e)) {
      gone.push_back(e);
    }
  }
  std::vector<index_t> removed(info.removed_edges.begin(),
                               info.removed_edges.end());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, gone);

  // edges at the kept end in order of first meeting along its fan
  std::vector<index_t> neighbours;
  std::vector<Modifier::EdgePolygons> around;
  for (const auto& corner : surface.polygons_around_vertex(kept)) {
    const auto& corners = surface.polygon_vertices(corner.polygon_id);
    for (const int step : {1, 2}) {
      const index_t other = corners[(corner.vertex_id + step) % 3];
      const auto slot = std::find(neighbours.begin(), neighbours.end(), other) -
                        neighbours.begin();
      if (slot == long(neighbours.size())) {
        neighbours.push_back(other);
        around.emplace_back();
        around.back().edge = editing.edge(kept, other);
      }
      around[slot].polygons.push_back(corner.polygon_id);
    }
  }
  ASSERT_EQ(info.edges_around_vertex.size(), around.size());
  for (std::size_t i = 0; i < around.size(); ++i) {
    EXPECT_EQ(info.edges_around_vertex[i].edge, around[i].edge);
    EXPECT_EQ(info.edges_around_vertex[i].polygons, around[i].polygons);
  }
  ASSERT_TRUE(fixtures::is_consistent(surface));
}

// each edge in order of its vertex pair collapses onto its first end, its
// middle or its second end, the first that is valid with the default bounds
// or else on topology alone, unless an earlier collapse of the round took
// either end
void collapse_round(Editing& editing) {
  const auto& surface = *editing.surface;
  std::vector<std::array<index_t, 2>> pairs;
  for (index_t e = 0; e < surface.edges().nb_edges(); ++e) {
    if (editing.modifier.is_edge_active(e)) {
      pairs.push_back(surface.edges().edge_vertices(e));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<bool> taken(surface.nb_vertices(), false);
  for (const auto& pair : pairs) {
    if (taken[pair[0]] || taken[pair[1]]) {
      continue;
    }
    const index_t e = editing.edge(pair[0], pair[1]);
    const auto points = targets(surface, pair[0], pair[1]);
    for (const auto* bounds :
         {&default_collapse_validity_bounds(), &kTopologyOnly}) {
      for (const int k : {0, 2, 1}) {
        if (!taken[pair[0]] &&
            is_collapse_edge_valid(surface, e, points[k], *bounds)) {
          collapse_and_check(editing, e, points[k]);
          taken[pair[0]] = taken[pair[1]] = true;
        }
      }
    }
    if (testing::Test::HasFatalFailure()) {
      return;
    }
  }
}

// the same small offsets on every platform: mt19937's output is specified
std::unique_ptr<fixtures::Surface> jittered(
    std::unique_ptr<fixtures::Surface> surface, double amount) {
  std::mt19937 random(5);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    Point<3> p = surface->point(v);
    for (index_t i = 0; i < 3; ++i) {
      p.set_value(
          i, p.value(i) + amount * (double(random() % 2001) - 1000.) / 1000.);
    }
    builder->set_point(v, p);
  }
  return surface;
}

// a bent 5 × 5 grid (vertices 0 to 35) with a fin on the diagonal (7, 14),
// a bow tie at corner 0, a second triangle on (21, 22, 28) and a tent of
// three triangles at 15, a second cycle in its fan; apart, a strip with a
// zero-length border edge, a lone degenerate triangle, a quad whose
// diagonal has zero length and a grid of slivers (quality below 0.2)
std::unique_ptr<fixtures::Surface> grid_with_defects() {
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  const auto add_points = [&](std::vector<std::array<double, 3>> added) {
    const index_t first = index_t(points.size());
    for (const auto& p : added) {
      points.push_back(Point<3>{p});
    }
    return first;
  };
  // nx × ny cells of dx × dy from x = x0, bent by z = bend · i · j
  const auto add_grid = [&](index_t nx, index_t ny, double x0, double dx,
                            double dy, double bend) {
    const index_t first = index_t(points.size());
    for (index_t j = 0; j <= ny; ++j) {
      for (index_t i = 0; i <= nx; ++i) {
        points.push_back(Point<3>{{x0 + i * dx, j * dy, bend * i * j}});
        if (i < nx && j < ny) {
          const index_t v = first + j * (nx + 1) + i;
          triangles.push_back({{v, v + 1, v + nx + 2}});
          triangles.push_back({{v, v + nx + 2, v + nx + 1}});
        }
      }
    }
  };
  add_grid(5, 5, 0., 1., 1., 0.02);
  const index_t tip = add_points({{{1.5, 1.5, 1.}}});
  triangles.push_back({{7, 14, tip}});
  const index_t wing = add_points({{{-1., -0.5, 0.}}, {{-0.5, -1., 0.}}});
  triangles.push_back({{0, wing, wing + 1}});
  triangles.push_back({{21, 22, 28}});
  const index_t tent =
      add_points({{{2.8, 1.8, 0.6}}, {{3.3, 2., 0.6}}, {{2.9, 2.3, 0.6}}});
  for (index_t k = 0; k < 3; ++k) {
    triangles.push_back({{15, tent + k, tent + (k + 1) % 3}});
  }

  const index_t strip = add_points({{{8., 0., 0.}},
                                    {{8., 0., 0.}},
                                    {{9., 1., 0.}},
                                    {{8., 2., 0.}},
                                    {{7., 1., 0.}}});
  for (index_t k = 1; k < 4; ++k) {
    triangles.push_back({{strip, strip + k, strip + k + 1}});
  }
  const index_t lone =
      add_points({{{11., 0., 0.}}, {{11., 0., 0.}}, {{12., 1., 0.}}});
  triangles.push_back({{lone, lone + 1, lone + 2}});
  const index_t quad = add_points(
      {{{14., 0., 0.}}, {{15., 0.5, 0.}}, {{14., 0., 0.}}, {{13., 0.5, 0.}}});
  triangles.push_back({{quad, quad + 1, quad + 2}});
  triangles.push_back({{quad, quad + 2, quad + 3}});
  add_grid(4, 2, 17., 1., 0.1, 0.);
  return fixtures::make_surface(points, triangles);
}

TEST(CollapseValidity, AnswersOnEveryEdgeStayAsRecordedThroughCollapses) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> surface;
    // before each of three rounds of collapses, and after the last
    std::array<Answers, 4> answers;
  };
  const Case cases[] = {
      {"noisy cube sphere",
       [] { return jittered(create_cube_sphere(8), 0.003); },
       {{{1152, {372, 346, 905, 179, 1152, 881}, 0xb5e78c8c683207abu},
         // topology alone lets six collapses fold a fan onto itself or
         // push a triangle through a neighbour: refused
         {576, {122, 116, 152, 49, 570, 165}, 0xd523aef96a8dc09u},
         {288, {40, 41, 49, 20, 287, 33}, 0x7450943582691c93u},
         {144, {8, 5, 12, 2, 122, 9}, 0xd2f90c127132beb8u}}}},
      {"noisy open sheet",
       [] { return jittered(fixtures::grid(10, 8, 0.1), 0.004); },
       {{{258, {188, 188, 158, 0, 158, 158}, 0x107a65ae62750095u},
         {141, {58, 57, 47, 0, 53, 13}, 0xf3bac77734af8bc3u},
         {84, {4, 4, 4, 0, 4, 0}, 0x2080a83917dccd43u},
         {69, {0, 0, 0, 0, 0, 0}, 0x0u}}}},
      {"noisy torus",
       [] { return jittered(create_torus(24, 12, 1., 0.35), 0.003); },
       {{{864, {69, 69, 216, 25, 864, 538}, 0xb0f2a5e2995f1870u},
         {432, {104, 105, 144, 10, 432, 144}, 0x9f4f4a78494d8463u},
         {216, {72, 72, 72, 7, 144, 42}, 0x3ed8a1ed635c7a44u},
         {108, {0, 0, 2, 1, 72, 24}, 0x7e117c16a7e650d3u}}}},
      {"grid with defects",
       grid_with_defects,
       {{{141, {26, 24, 14, 1, 16, 14}, 0xeef8fed8028e1a5eu},
         {103, {1, 2, 0, 0, 0, 0}, 0x3f54b0be201a0bdfu},
         {100, {0, 0, 0, 0, 0, 0}, 0x0u},
         {100, {0, 0, 0, 0, 0, 0}, 0x0u}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editing editing(c.surface());
    for (std::size_t round = 0; round < c.answers.size(); ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(answers_on_every_edge(*editing.surface), c.answers[round]);
      if (round + 1 < c.answers.size()) {
        collapse_round(editing);
        ASSERT_FALSE(HasFatalFailure());
      }
    }
  }
}

// the index the modifier keeps current through its collapses answers as a
// look at every triangle does: a copy of the surface, with no modifier, is
// asked the same before each round, with targets pushed across the gap
// between the shells; at the origin and far from it, as survey data lie
TEST(CollapseValidity, TheIndexFollowsTheCollapses) {
  const struct {
    const char* name;
    Point<3> centre;
  } kCases[] = {
      {"at the origin", Point<3>{{0., 0., 0.}}},
      {"survey coordinates", kSurveyCoordinates},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Editing editing(
        placed(jittered(fixtures::nested_icospheres(2), 0.02), 1., c.centre));
    const auto& surface = *editing.surface;
    index_t nb_refused_across = 0;
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      auto alone = fixtures::copy(surface);
      alone->enable_edges();
      // live vertices keep their order in the copy
      std::vector<index_t> renumbered(surface.nb_vertices(), NO_ID);
      index_t next = 0;
      for (index_t v = 0; v < surface.nb_vertices(); ++v) {
        if (!surface.is_vertex_removed(v)) {
          renumbered[v] = next++;
        }
      }
      const auto& edges = surface.edges();
      for (index_t e = 0; e < edges.nb_edges(); ++e) {
        if (!editing.modifier.is_edge_active(e)) {
          continue;
        }
        const auto ends = edges.edge_vertices(e);
        const index_t copied = *alone->edges().edge_from_vertices(
            {{renumbered[ends[0]], renumbered[ends[1]]}});
        const Point<3> middle =
            (surface.point(ends[0]) + surface.point(ends[1])) * 0.5;
        std::array<bool, 3> valid;
        const std::array<double, 3> scales{{1., 0.985, 1.015}};
        for (int k = 0; k < 3; ++k) {
          const Point<3> target = c.centre + (middle - c.centre) * scales[k];
          valid[k] = is_collapse_edge_valid(surface, e, target, kTopologyOnly);
          ASSERT_EQ(valid[k], is_collapse_edge_valid(*alone, copied, target,
                                                     kTopologyOnly))
              << "edge " << e << " scale " << scales[k];
        }
        // onto either end, as the simplifier collapses: one fan stays
        for (const index_t end : ends) {
          ASSERT_EQ(is_collapse_edge_valid(surface, e, surface.point(end),
                                           kTopologyOnly),
                    is_collapse_edge_valid(*alone, copied, surface.point(end),
                                           kTopologyOnly))
              << "edge " << e << " onto " << end;
        }
        // across the gap of 0.1 into the other shell, or out of the pair
        if (valid[0] && !(valid[1] && valid[2])) {
          ++nb_refused_across;
        }
      }
      collapse_round(editing);
      ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_GT(nb_refused_across, 100u);
  }
}

}  // namespace
}  // namespace varnel
