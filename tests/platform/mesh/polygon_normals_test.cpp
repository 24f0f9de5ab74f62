/*
 * Checks that a surface's cached triangle normals stay bit for bit equal to normals computed from
 * the corners. The editing tests enable the cache, change the surface through the builder or the
 * modifier, then call cached_normals_are_exact, which walks all triangle slots. A degenerate
 * triangle is cached with an absent normal, and nb_absent_normals counts those separately. The
 * last tests cover which triangle objects carry a cached normal and when the cache's memory is
 * held or released.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/modifier/collapse_validity.h"
#include "platform/modifier/triangulated_surface_modifier.h"

namespace varnel {
namespace {

using Builder = TriangulatedSurfaceBuilder<3>;

// a surface whose cache storage the test may look at
class InspectedSurface : public TriangulatedSurface<3> {
 public:
  using TriangulatedSurface<3>::polygon_normals_;
};

// Stricter than comparing doubles: 0.0 and -0.0 differ here, and a NaN equals itself when its bits
// match. Two absent normals are the same; an absent and a present one are not.
bool same_bits(const absl::optional<Vector<3>>& a,
               const absl::optional<Vector<3>>& b) {
  if (!a || !b) {
    return !a && !b;
  }
  return std::memcmp(a->values().data(), b->values().data(),
                     sizeof(double) * 3) == 0;
}

// the normal of the triangle's corners, computed afresh on copies
absl::optional<Vector<3>> fresh_normal(const fixtures::Surface& surface,
                                       index_t triangle) {
  const auto& corners = surface.polygon_vertices(triangle);
  return OwnerTriangle<3>(surface.point(corners[0]), surface.point(corners[1]),
                          surface.point(corners[2]))
      .normal();
}

// every live triangle answers its cached normal, bit for bit the fresh one;
// removed triangles carry none
testing::AssertionResult cached_normals_are_exact(
    const fixtures::Surface& surface) {
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto triangle = surface.triangle(t);
    if (surface.is_polygon_removed(t)) {
      if (triangle.has_cached_normal()) {
        return testing::AssertionFailure()
               << "removed triangle " << t << " carries a cached normal";
      }
      continue;
    }
    // Having a cached entry and having a normal are separate questions: a degenerate triangle must
    // have an entry whose answer is empty.
    if (!triangle.has_cached_normal()) {
      return testing::AssertionFailure()
             << "triangle " << t << " carries no cached normal";
    }
    const auto cached = triangle.normal();
    const auto fresh = fresh_normal(surface, t);
    if (!same_bits(cached, fresh) ||
        !same_bits(surface.polygon_normal(t), fresh)) {
      return testing::AssertionFailure()
             << "triangle " << t << " has the cached normal "
             << (cached ? cached->string() : "none") << ", its corners give "
             << (fresh ? fresh->string() : "none");
    }
  }
  return testing::AssertionSuccess();
}

// cached_normals_are_exact is satisfied when the cached and the fresh normal are both absent, so
// on its own it would not notice shapes going flat by mistake. This count pins down how many are
// expected.
index_t nb_absent_normals(const fixtures::Surface& surface) {
  index_t count = 0;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (!surface.is_polygon_removed(t) && !surface.triangle(t).normal()) {
      ++count;
    }
  }
  return count;
}

// drops the triangles on (kept, moved) and moves the rest of moved's fan
// onto kept, as a collapse does before placing the kept vertex
void merge(Builder& builder, index_t kept, index_t moved) {
  const auto& surface = builder.surface();
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto& c = surface.polygon_vertices(t);
    const auto holds = [&](index_t v) {
      return c[0] == v || c[1] == v || c[2] == v;
    };
    if (!surface.is_polygon_removed(t) && holds(kept) && holds(moved)) {
      builder.delete_triangle(t);
    }
  }
  // The triangles holding both vertices must be gone by now, or replacing moved would leave them
  // with kept at two corners. Once the rest of its fan is on kept, moved has no triangles left and
  // can be deleted.
  builder.replace_vertex(moved, kept);
  builder.delete_isolated_vertex(moved);
}

TEST(PolygonNormals, FollowEveryEditOfTheBuilder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> make;
    std::function<void(Builder&)> edit;
    index_t nb_absent;
  };
  // grid(2, 1): triangles (0, 1, 4), (0, 4, 3), (1, 2, 5), (1, 5, 4)
  const Case cases[] = {
      {"set_point turns a whole fan", [] { return fixtures::octahedron(); },
       [](Builder& b) {
         b.set_point(4, Point<3>{{0.3, 0.2, 1.5}});
       },
       0},
      {"set_point flattens a triangle", [] { return fixtures::cut_quad(); },
       [](Builder& b) {
         b.set_point(2, Point<3>{{2, 0, 0}});
       },
       1},
      {"set_point to a non-finite coordinate",
       [] { return fixtures::tetrahedron(); },
       [nan](Builder& b) {
         // Vertex 3 is a corner of (0, 1, 3), (1, 2, 3) and (0, 3, 2), so three normals become
         // absent. Triangle (0, 2, 1) does not touch it and keeps its own.
         b.set_point(3, Point<3>{{nan, 0, 1}});
       },
       3},
      {"create_triangle on a new vertex", [] { return fixtures::grid(2, 1); },
       [](Builder& b) {
         // The new triangle (0, 6, 1) runs its shared side from 1 to 0, against the 0 to 1 of
         // triangle 0, so both face the same way.
         b.create_triangle({{0, b.create_vertex(Point<3>{{1, -1, 0}}), 1}});
       },
       0},
      {"create_triangle on collinear corners",
       [] { return fixtures::grid(2, 1); },
       [](Builder& b) {
         b.create_triangle({{0, 1, 2}});
       },
       1},
      {"replace_vertex re-points the moved fan",
       [] { return fixtures::octahedron(); },
       [](Builder& b) { merge(b, 4, 0); }, 0},
      {"compaction renumbers triangles and vertices, absent normals too",
       [] { return fixtures::grid(2, 1); },
       [](Builder& b) {
         b.delete_triangle(0);
         b.delete_triangle(1);
         b.delete_isolated_vertex(0);
         b.delete_isolated_vertex(3);
         b.set_point(5, Point<3>{{3, 0, 0}});  // (1, 2, 5) on one line
         // Triangles 2 and 3 are left and move to slots 0 and 1. The flat one must keep its absent
         // normal in its new slot, while (1, 5, 4) still has a proper one.
         b.compact();
         EXPECT_EQ(b.surface().nb_polygons(), 2u);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto surface = c.make();
    surface->enable_edges();
    // The cache is on before the edit, so the edit itself has to keep it current. Enabling it
    // again further down takes the other path, computing the normals from the already edited
    // surface.
    surface->enable_polygon_normals();
    EXPECT_TRUE(surface->are_polygon_normals_enabled());
    auto builder = Builder::create(*surface);
    c.edit(*builder);
    EXPECT_TRUE(cached_normals_are_exact(*surface));
    EXPECT_EQ(nb_absent_normals(*surface), c.nb_absent);
    EXPECT_TRUE(fixtures::is_consistent(*surface));
    // enabled afresh on the edited surface, removed slots included
    surface->disable_polygon_normals();
    surface->enable_polygon_normals();
    EXPECT_TRUE(cached_normals_are_exact(*surface));
    EXPECT_EQ(nb_absent_normals(*surface), c.nb_absent);
  }
}

TEST(PolygonNormals, FollowRandomCollapsesThroughTheModifier) {
  // any turn short of a flip, any shape: the most varied normals
  const CollapseValidityBounds any_shape{179.9, 0.};
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    auto surface = create_cube_sphere(3);
    auto builder = Builder::create(*surface);
    TriangulatedSurfaceModifier<3> modifier(*surface, *builder);
    surface->enable_edges();
    surface->enable_polygon_normals();
    // The engine's sequence is fixed by the standard but the distributions' results are not, so a
    // seed repeats exactly within one library implementation.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0., 1.);
    index_t nb_collapses = 0;
    for (int attempt = 0; attempt < 2000 && surface->nb_active_polygons() > 12;
         ++attempt) {
      const auto& edges = surface->edges();
      const index_t edge = std::uniform_int_distribution<index_t>(
          0, edges.nb_edges() - 1)(random);
      if (!modifier.is_edge_active(edge)) {
        continue;
      }
      const auto& ends = edges.edge_vertices(edge);
      const Point<3>& a = surface->point(ends[0]);
      const Point<3>& b = surface->point(ends[1]);
      // an end, or anywhere between them
      const int choice = std::uniform_int_distribution<int>(0, 2)(random);
      const double s = choice == 2 ? unit(random) : double(choice);
      // Choice 0 gives the first end, 1 the second and 2 a random spot between. The position is a
      // value of its own, since a and b refer to points of the surface that the collapse is about
      // to change.
      const Point<3> point = a + (b - a) * s;
      if (!is_collapse_edge_valid(*surface, edge, point, any_shape)) {
        continue;
      }
      modifier.collapse_edge(edge, point);
      ++nb_collapses;
      // Cleaning at intervals lets the check see surfaces with removed slots as well as cleaned
      // ones.
      if (nb_collapses % 16 == 0) {
        modifier.clean();
      }
      ASSERT_TRUE(cached_normals_are_exact(*surface))
          << "after collapse " << nb_collapses;
    }
    // A collapse inside a closed surface takes two triangles, so going from 12 * 3 * 3 = 108 down
    // to 12 needs 48. Reaching 30 shows that the validity check did not turn nearly everything
    // down.
    EXPECT_GE(nb_collapses, 30u);
    modifier.clean();
    EXPECT_TRUE(cached_normals_are_exact(*surface));
    EXPECT_TRUE(fixtures::is_consistent(*surface));
  }
}

TEST(PolygonNormals, OnlySurfaceTrianglesCarryThemUntilReshaped) {
  auto surface = fixtures::tetrahedron();
  EXPECT_FALSE(surface->triangle(0).has_cached_normal());
  surface->enable_polygon_normals();
  const auto triangle = surface->triangle(1);  // (0, 1, 3)
  ASSERT_TRUE(triangle.has_cached_normal());
  const Point<3>& a = surface->point(0);
  const Point<3>& b = surface->point(1);
  const Point<3>& c = surface->point(3);
  EXPECT_FALSE(Triangle<3>(a, b, c).has_cached_normal());
  EXPECT_FALSE(OwnerTriangle<3>(a, b, c).has_cached_normal());

  // a copy carries it; moving a corner of the copy drops it, and the
  // reshaped normal is computed, not the cached one answered
  auto reshaped = triangle;
  EXPECT_TRUE(reshaped.has_cached_normal());
  const Point<3> apex{{0, 1, 0}};
  // The original corners give the normal (0, -1, 0) and the moved one gives (0, 0, 1), so an
  // answer from the stale cache would be noticed.
  reshaped.set_point(2, apex);
  EXPECT_FALSE(reshaped.has_cached_normal());
  const auto expected = OwnerTriangle<3>(a, b, apex).normal();
  ASSERT_TRUE(expected);
  EXPECT_TRUE(same_bits(reshaped.normal(), expected));
  EXPECT_FALSE(same_bits(reshaped.normal(), triangle.normal()));
  EXPECT_TRUE(triangle.has_cached_normal());
}

TEST(PolygonNormals, DisablingFreesTheCache) {
  InspectedSurface surface;
  fixtures::copy_into(*fixtures::octahedron(), surface);
  EXPECT_EQ(surface.polygon_normals_.capacity(), 0u);
  surface.enable_polygon_normals();
  // three doubles per triangle, no more
  EXPECT_EQ(surface.polygon_normals_.capacity(), 8u);
  const auto* storage = surface.polygon_normals_.data();
  surface.enable_polygon_normals();  // no effect when enabled
  EXPECT_EQ(surface.polygon_normals_.data(), storage);

  surface.disable_polygon_normals();
  EXPECT_FALSE(surface.are_polygon_normals_enabled());
  // Capacity is checked and not size, because clearing a vector empties it but keeps its memory.
  EXPECT_EQ(surface.polygon_normals_.capacity(), 0u);
  EXPECT_FALSE(surface.triangle(0).has_cached_normal());
  // edits while disabled leave no trace; enabling again computes afresh
  auto builder = Builder::create(surface);
  builder->set_point(4, Point<3>{{0, 0, 2}});
  builder->create_triangle({{0, 1, 4}});
  EXPECT_EQ(surface.polygon_normals_.capacity(), 0u);
  surface.enable_polygon_normals();
  EXPECT_TRUE(cached_normals_are_exact(surface));
}

}  // namespace
}  // namespace varnel
