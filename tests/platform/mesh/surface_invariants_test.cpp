/*
 * Checks that find_invariant_violations stays silent on sound surfaces and describes the fault on
 * damaged ones. Damage is done through BrokenSurface, which opens the storage of a surface that
 * the builder has first filled correctly, so that a case can break one table and mend the others
 * to match. Each such case starts from a fresh quad, is confirmed sound, is corrupted and is then
 * searched for a fragment of the expected message. The last tests cover the limit on the number of
 * messages and the fixture that turns violations into a test result.
 */
#include "platform/mesh/surface/surface_invariants.h"

#include <algorithm>
#include <functional>
#include <typeinfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/variable_attribute.h"
#include "platform/mesh/surface/surface_edges.h"

namespace varnel {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// a surface whose storage the test may break on purpose, bypassing the
// builder that otherwise keeps it sound
class BrokenSurface : public TriangulatedSurface<3> {
 public:
  using TriangulatedSurface<3>::nb_removed_polygons_;
  using TriangulatedSurface<3>::nb_removed_vertices_;
  using TriangulatedSurface<3>::polygon_removed_;
  using TriangulatedSurface<3>::polygons_;
  using TriangulatedSurface<3>::polygons_around_vertex_;
  using TriangulatedSurface<3>::vertex_removed_;

  // The corner must be in the fan: otherwise std::find returns end(), which is no element to
  // erase.
  void erase_corner(index_t vertex, const PolygonVertex& corner) {
    auto& fan = polygons_around_vertex_[vertex];
    fan.erase(std::find(fan.begin(), fan.end(), corner));
  }
  // the fan of `vertex` names triangle `triangle` by corner `corner`
  void turn_corner(index_t vertex, index_t triangle, local_index_t corner) {
    // Rewrites entries in place, so the fan keeps its size and order and only the corner number
    // changes.
    auto& fan = polygons_around_vertex_[vertex];
    for (std::size_t i = 0; i < fan.size(); ++i) {
      if (fan[i].polygon_id == triangle) {
        fan.set(i, PolygonVertex(triangle, corner));
      }
    }
  }
};

// an attribute that ignores the manager's resizing
class StuckAttribute final : public AttributeBase {
 public:
  StuckAttribute() : AttributeBase(AttributeProperties{}) {}
  // Fixed at 2, whatever size the manager asks for, so it disagrees with the four vertex slots of
  // quad().
  index_t nb_elements() const override { return 2; }
  const std::type_info& value_type() const override { return typeid(int); }

 private:
  void resize(index_t) override {}
  void compact(const std::vector<index_t>&, index_t) override {}
};

// the cut unit square: triangles 0 (0, 1, 2) and 1 (0, 2, 3)
std::unique_ptr<BrokenSurface> quad(bool with_edges) {
  // The cases below rely on these fans, as (triangle, corner): vertex 0 has (0, 0) and (1, 0),
  // vertex 1 has (0, 1), vertex 2 has (0, 2) and (1, 1), vertex 3 has (1, 2).
  auto surface = std::make_unique<BrokenSurface>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_vertex(Point<3>{{0, 0, 0}});
  builder->create_vertex(Point<3>{{1, 0, 0}});
  builder->create_vertex(Point<3>{{1, 1, 0}});
  builder->create_vertex(Point<3>{{0, 1, 0}});
  builder->create_triangle({{0, 1, 2}});
  builder->create_triangle({{0, 2, 3}});
  if (with_edges) {
    surface->enable_edges();
  }
  return surface;
}

TEST(FindInvariantViolations, SoundSurfacesHaveNone) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> make;
  };
  const Case cases[] = {
      {"empty", [] { return std::make_unique<fixtures::Surface>(); }},
      {"tetrahedron", [] { return fixtures::tetrahedron(); }},
      {"three triangles on an edge",
       [] { return fixtures::three_triangles_on_edge(); }},
      {"bow tie", [] { return fixtures::bow_tie(); }},
      {"grid after edits, before and after compaction",
       [] {
         auto surface = fixtures::grid(3, 3);
         surface->enable_edges();
         auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
         // collapse the diagonal (5, 10) by hand: its two triangles go,
         // then 10 merges into 5
         for (const index_t t : {8u, 9u, 10u, 11u}) {
           const auto& corners = surface->polygon_vertices(t);
           const bool on_diagonal =
               std::count(corners.begin(), corners.end(), 5u) == 1 &&
               std::count(corners.begin(), corners.end(), 10u) == 1;
           if (on_diagonal) {
             builder->delete_triangle(t);
           }
         }
         // The triangles on the diagonal must be gone by now, or they would end up with vertex 5
         // at two corners. Vertex 10 can be deleted only after this has emptied its fan.
         builder->replace_vertex(10, 5);
         builder->delete_isolated_vertex(10);
         builder->create_vertex(Point<3>{{9, 9, 9}});  // isolated, live
         // Checked here while removed slots are still in the storage; the loop below checks the
         // same surface again once compact() has run.
         EXPECT_THAT(find_invariant_violations(*surface), IsEmpty());
         builder->compact();
         return surface;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = c.make();
    EXPECT_THAT(find_invariant_violations(*surface), IsEmpty());
    // The grid already has edges, so for it this also covers enabling them a second time. The
    // attribute that follows must match the number of vertex slots.
    surface->enable_edges();
    surface->vertex_attribute_manager()
        .find_or_create_attribute<VariableAttribute, int>("mark", 0);
    EXPECT_THAT(find_invariant_violations(*surface), IsEmpty());
  }
}

TEST(FindInvariantViolations, NamesEachBrokenRule) {
  struct Case {
    const char* name;
    bool with_edges;
    std::function<void(BrokenSurface&)> corrupt;
    const char* fragment;
  };
  const Case cases[] = {
      {"active vertex count", false,
       [](BrokenSurface& s) { s.nb_removed_vertices_ = 1; },
       "the surface counts 3 active vertices, but 4 are not removed"},
      {"active triangle count", false,
       [](BrokenSurface& s) { s.nb_removed_polygons_ = 1; },
       "the surface counts 1 active triangles, but 2 are not removed"},
      {"corner out of range", false,
       [](BrokenSurface& s) { s.polygons_[1][2] = 9; },
       "triangle 1 has vertex 9 at corner 2, out of range (4 vertices)"},
      {"corner on a removed vertex", false,
       [](BrokenSurface& s) {
         // The flag and the count change together, so the count rule still holds and the fault
         // lies in triangle 1 and the fan that still refer to vertex 3.
         s.vertex_removed_[3] = 1;
         s.nb_removed_vertices_ = 1;
       },
       "triangle 1 uses removed vertex 3"},
      {"removed vertex keeps its fan", false,
       [](BrokenSurface& s) {
         s.vertex_removed_[3] = 1;
         s.nb_removed_vertices_ = 1;
       },
       "removed vertex 3 still has 1 corners in its fan"},
      {"repeated corner", false,
       [](BrokenSurface& s) {
         // Triangle 1 becomes (0, 2, 2). Its corner 2 moves from the fan of vertex 3 to that of
         // vertex 2, so the fans still agree with the corners.
         s.polygons_[1][2] = 2;
         s.erase_corner(3, PolygonVertex(1, 2));
         s.polygons_around_vertex_[2].emplace_back(1, 2);
       },
       "triangle 1 repeats vertex 2"},
      {"corner missing from its fan", false,
       [](BrokenSurface& s) { s.erase_corner(2, PolygonVertex(1, 1)); },
       "corner 1 of triangle 1 is missing from the fan of vertex 2"},
      {"corner twice in its fan", false,
       [](BrokenSurface& s) {
         s.polygons_around_vertex_[2].emplace_back(0, 2);
       },
       "corner 2 of triangle 0 is listed 2 times in the fan of vertex 2"},
      {"fan lists a removed triangle", false,
       [](BrokenSurface& s) {
         s.polygon_removed_[1] = 1;
         s.nb_removed_polygons_ = 1;
       },
       "the fan of vertex 0 lists removed triangle 1"},
      {"fan lists a triangle out of range", false,
       [](BrokenSurface& s) {
         s.polygons_around_vertex_[1].emplace_back(7, 0);
       },
       "the fan of vertex 1 lists triangle 7, out of range (2 triangles)"},
      {"fan lists another vertex's corner", false,
       [](BrokenSurface& s) {
         s.polygons_around_vertex_[1].emplace_back(1, 0);
       },
       "the fan of vertex 1 lists corner 0 of triangle 1, which is vertex 0"},
      {"fan lists a corner out of range", false,
       [](BrokenSurface& s) {
         s.polygons_around_vertex_[1].emplace_back(0, 5);
       },
       "the fan of vertex 1 lists corner 5 of triangle 0"},
      {"edge disagrees with its side", true,
       [](BrokenSurface& s) {
         // triangle 1 turned over by hand, its edges left as they were
         s.polygons_[1] = {{0, 3, 2}};
         // Vertices 2 and 3 swapped corners, so their fans are brought into line. Side 0 now joins
         // 0 and 3, while its edge was made for 0 and 2.
         s.turn_corner(2, 1, 2);
         s.turn_corner(3, 1, 1);
       },
       "side 0 of triangle 1 joins vertices 0 and 3, but its edge"},
      {"side on a removed edge", true,
       [](BrokenSurface& s) {
         // the builder flags the edges of triangle 0; then it comes back
         TriangulatedSurfaceBuilder<3>::create(s)->delete_triangle(0);
         // Undoes the flag, the count and the fans, but not the edges. Side 0 joins 0 and 1, which
         // no other triangle shares, so its edge is still flagged as removed.
         s.polygon_removed_[0] = 0;
         s.nb_removed_polygons_ = 0;
         for (local_index_t c = 0; c < 3; ++c) {
           s.polygons_around_vertex_[s.polygons_[0][c]].emplace_back(0, c);
         }
       },
       "side 0 of triangle 0 has removed edge"},
      {"two live edges on one pair", true,
       [](BrokenSurface& s) {
         // with the fan of 0 hidden, the builder cannot find edge (0, 1)
         // and makes a second one
         auto builder = TriangulatedSurfaceBuilder<3>::create(s);
         const index_t extra = builder->create_vertex(Point<3>{{1, -1, 0}});
         // A copy, not a reference, so it outlives the clear() on the next line.
         auto hidden = s.polygons_around_vertex_[0];
         s.polygons_around_vertex_[0].clear();
         builder->create_triangle({{0, 1, extra}});
         // The fan of 0 now holds just the new triangle's corner. Adding it to the saved ones
         // makes the fan complete again, leaving the doubled edge as the fault.
         hidden.push_back(s.polygons_around_vertex_[0].front());
         s.polygons_around_vertex_[0] = hidden;
       },
       "both join vertices 0 and 1"},
      {"live edge without a triangle", true,
       [](BrokenSurface& s) {
         // Removes triangle 1 by hand from flags, count and fans, but leaves its edges live. Edge
         // (0, 2) still has triangle 0, whereas (2, 3) has none.
         s.polygon_removed_[1] = 1;
         s.nb_removed_polygons_ = 1;
         for (local_index_t c = 0; c < 3; ++c) {
           s.erase_corner(s.polygons_[1][c], PolygonVertex(1, c));
         }
       },
       "(2, 3) has no live triangle"},
      {"manager out of step", false,
       [](BrokenSurface& s) { s.vertex_attribute_manager().resize(5); },
       "the vertex attribute manager counts 5 elements for 4 vertex slots"},
      {"attribute out of step", false,
       [](BrokenSurface& s) {
         s.vertex_attribute_manager().register_attribute(
             std::make_shared<StuckAttribute>(), "stuck");
       },
       "vertex attribute \"stuck\" holds 2 values for 4 vertex slots"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = quad(c.with_edges);
    // Shows that the violations found below come from the corruption and not from quad() itself.
    ASSERT_THAT(find_invariant_violations(*surface), IsEmpty());
    c.corrupt(*surface);
    const auto violations = find_invariant_violations(*surface);
    // One corruption can break several rules, so the other messages are let through. Putting
    // vertex 9 into triangle 1, for example, also leaves the fan of vertex 3 listing a corner that
    // is no longer its own.
    EXPECT_THAT(violations, testing::Contains(HasSubstr(c.fragment)));
  }
}

TEST(FindInvariantViolations, StopsAtTheReportLimit) {
  auto surface = std::make_unique<BrokenSurface>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_vertices(3);
  // Twenty triangles on the same three vertices give vertex 0 a fan of 20 corners, twice the
  // default limit of 10.
  for (int i = 0; i < 20; ++i) {
    builder->create_triangle({{0, 1, 2}});
  }
  surface->polygons_around_vertex_[0].clear();  // 20 corners go missing
  EXPECT_EQ(find_invariant_violations(*surface).size(), 10u);
  EXPECT_THAT(find_invariant_violations(*surface, 2),
              ElementsAre("corner 0 of triangle 0 is missing from the fan of "
                          "vertex 0",
                          "corner 0 of triangle 1 is missing from the fan of "
                          "vertex 0"));
  // With a limit of 0 the list is empty even for this broken surface, so an empty list proves
  // soundness only when the limit is above 0.
  EXPECT_THAT(find_invariant_violations(*surface, 0), IsEmpty());
}

TEST(IsConsistent, FailsWithTheViolations) {
  auto surface = quad(true);
  EXPECT_TRUE(fixtures::is_consistent(*surface));
  surface->erase_corner(2, PolygonVertex(1, 1));
  // Corner 1 of triangle 1 (0, 2, 3) is vertex 2, the fan it was just taken from.
  const auto result = fixtures::is_consistent(*surface);
  EXPECT_FALSE(result);
  EXPECT_THAT(result.message(),
              HasSubstr("corner 1 of triangle 1 is missing from the fan of "
                        "vertex 2"));
}

}  // namespace
}  // namespace varnel
