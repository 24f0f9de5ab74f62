/*
 * Runs simplify on four generated surfaces and checks that each vertex of the result can be traced
 * to an input vertex. A copy and an AttributeSources are taken before simplify changes the surface
 * in place; afterwards source_vertices gives the vertex each result vertex names, and resolve the
 * input vertex at its position. The two may differ for a vertex that moved, but not at a border.
 * The last test hands resolve altered tetrahedra and expects an exact message for each.
 */
#include "sources/source_vertices.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_problem.h"
#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace host {
namespace {

using fixtures::Surface;
using Position = std::array<double, 3>;

// a small thick bowl: a sheet bent up at its rim, and the same sheet a
// little lower facing the other way, joined along the border
std::unique_ptr<Surface> thick_bowl() {
  auto sheet = create_noisy_sheet(14, 14, 0.003, 7);
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  const index_t n = sheet->nb_vertices();
  for (int layer = 0; layer < 2; ++layer) {
    for (index_t v = 0; v < n; ++v) {
      const auto& p = sheet->point(v);
      const double x = p.value(0) - 0.5, y = p.value(1) - 0.5;
      // Upper vertices keep their index v and lower ones get n + v, which the triangles below rely
      // on. At x = y = 0.5 the bend adds 2 * (0.25 + 0.25) = 1 to the height.
      points.push_back(
          Point<3>{{x, y, 2 * (x * x + y * y) + p.value(2) - 0.08 * layer}});
    }
  }
  for (index_t t = 0; t < sheet->nb_polygons(); ++t) {
    const auto& c = sheet->polygon_vertices(t);
    triangles.push_back(c);
    // Swapping the last two corners reverses the winding, so the lower copy faces away from the
    // upper one.
    triangles.push_back({{n + c[0], n + c[2], n + c[1]}});
  }
  return fixtures::make_surface(points, triangles);
}

// a cube sphere with a smaller one inside it, facing inwards
std::unique_ptr<Surface> nested_spheres() {
  auto sphere = create_cube_sphere(10);
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  const index_t n = sphere->nb_vertices();
  for (const double scale : {1., 0.8}) {
    for (index_t v = 0; v < n; ++v) {
      const auto& p = sphere->point(v).values();
      // a little unevenness, so that the costs differ and edges get renamed
      const double bump = 1. + 0.01 * ((v * 7919) % 13) / 13.;
      // The bump depends on v alone, so the inner sphere stays a scaled copy of the outer. 7919
      // leaves 2 on division by 13, so vertex 1 gets 1 + 0.01 * 2 / 13, about 1.0015; the largest
      // is about 1.0092.
      points.push_back(
          Point<3>{{scale * bump * p[0], scale * bump * p[1], scale * p[2]}});
    }
  }
  for (index_t t = 0; t < sphere->nb_polygons(); ++t) {
    const auto& c = sphere->polygon_vertices(t);
    triangles.push_back(c);
    triangles.push_back({{n + c[0], n + c[2], n + c[1]}});
  }
  return fixtures::make_surface(points, triangles);
}

// the vertices on edges that only one triangle uses
std::set<index_t> border_vertices(const Surface& surface) {
  std::map<std::pair<index_t, index_t>, int> uses;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto& c = surface.polygon_vertices(t);
    for (int i = 0; i < 3; ++i) {
      // minmax orders the pair, so two triangles that run along an edge in opposite directions
      // count under one key.
      ++uses[std::minmax(c[i], c[(i + 1) % 3])];
    }
  }
  std::set<index_t> border;
  for (const auto& edge : uses) {
    if (edge.second == 1) {
      border.insert(edge.first.first);
      border.insert(edge.first.second);
    }
  }
  return border;
}

struct SimplifiedCase {
  const char* name;
  std::function<std::unique_ptr<Surface>()> make;
};

// what attribute keeping builds on, checked on the module itself: result
// vertices sit at input positions, border vertices stay, and "source vertex"
// comes through simplify naming the vertex each result vertex was built from
TEST(SourceVertices, NameTheInputVertexEachResultVertexCameFrom) {
  const SimplifiedCase cases[] = {
      {"noisy sheet", [] { return create_noisy_sheet(24, 24, 0.02, 3); }},
      {"thick bowl", thick_bowl},
      {"nested spheres", nested_spheres},
      {"rounded box", [] { return create_rounded_box(8, 0.3); }},
  };
  index_t nb_moved = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScopedWorkingDirectory directory;
    auto surface = c.make();
    const auto input = fixtures::copy(*surface);
    const AttributeSources sources(*surface);
    ASSERT_TRUE(simplify(*surface));
    // Had nothing been collapsed, the checks below would hold trivially.
    ASSERT_LT(surface->nb_polygons(), input->nb_polygons());

    const std::vector<index_t> named = source_vertices(*surface);
    ASSERT_EQ(named.size(), surface->nb_vertices());
    std::set<index_t> distinct(named.begin(), named.end());
    EXPECT_EQ(distinct.size(), named.size()) << "two vertices, one source";
    std::map<Position, index_t> input_at;
    for (index_t v = 0; v < input->nb_vertices(); ++v) {
      input_at.emplace(input->point(v).values(), v);
    }
    const auto border = border_vertices(*input);
    const std::vector<index_t> resolved = sources.resolve(*surface);
    index_t moved_here = 0;
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
      const Position& p = surface->point(v).values();
      ASSERT_LT(named[v], input->nb_vertices());
      ASSERT_EQ(input_at.count(p), 1u) << "vertex " << v << " off the input";
      EXPECT_EQ(input->point(resolved[v]).values(), p);
      // The named vertex lies elsewhere, so this one was moved onto another input vertex's
      // position. Positions are compared as exact doubles, with no tolerance.
      if (input->point(named[v]).values() != p) {
        ++moved_here;
        EXPECT_EQ(border.count(named[v]), 0u) << "border vertex moved";
        EXPECT_EQ(border.count(resolved[v]), 0u) << "onto a border position";
      }
    }
    EXPECT_EQ(sources.nb_moved(), moved_here);
    // every border vertex is still there, at its place
    const std::set<index_t> kept(resolved.begin(), resolved.end());
    // A closed input has no border, and this loop then checks nothing.
    for (const index_t b : border) {
      EXPECT_EQ(kept.count(b), 1u) << "border vertex " << b << " is gone";
    }
    // Summed over the cases, so that a single surface may have no moved vertex.
    nb_moved += moved_here;
  }
  // the position lookup for moved vertices is exercised
  EXPECT_GT(nb_moved, 0u);
}

TEST(SourceVertices, RefuseASurfaceWithoutThemOrNamingNoInputVertex) {
  auto surface = fixtures::tetrahedron();
  EXPECT_THROW(source_vertices(*surface), FileProblem);
  const AttributeSources sources(*surface);
  const auto expect_refusal = [&](const Surface& result, const char* message) {
    // A missing exception reaches ADD_FAILURE; one of another type leaves the lambda and fails the
    // test.
    try {
      sources.resolve(result);
      ADD_FAILURE() << "no refusal of " << message;
    } catch (const FileProblem& problem) {
      EXPECT_STREQ(problem.what(), message);
    }
  };
  auto moved = fixtures::tetrahedron();
  attach_source_vertices(*moved);
  // Vertex 1 still names itself, a valid index, so only its position can cause the refusal.
  TriangulatedSurfaceBuilder<3>::create(*moved)->set_point(1,
                                                           Point<3>{{9, 9, 9}});
  expect_refusal(*moved, "vertex 1 is at no input vertex's position");
  auto larger = fixtures::copy(*surface);
  // The new vertex gets index 4 and is attached afterwards, so it names itself, while the input
  // has only 0 to 3.
  TriangulatedSurfaceBuilder<3>::create(*larger)->create_vertex(
      Point<3>{{0, 0, 0}});
  attach_source_vertices(*larger);
  expect_refusal(*larger,
                 "vertex 4 names source vertex 4, out of range (4 input "
                 "vertices)");
}

}  // namespace
}  // namespace host
}  // namespace varnel
