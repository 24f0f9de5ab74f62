/*
 * Checks what the simplifier leaves on a surface: its edges, the "vertex normal" attribute and the
 * cost trace. Constructing a simplifier sets up edges and normals, while a completed simplify call
 * removes both again. The tests compare these states after construction alone, after a refused
 * call, and after one or two full runs.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace {

using Normals = SurfaceSimplifier::NormalAttribute;

TEST(SurfaceSimplifier, EnablesEdgesAndRegistersTheNormalAttribute) {
  auto surface = fixtures::octahedron();
  {
    SurfaceSimplifier simplifier(*surface);
    SurfaceSimplifierPeer steps(simplifier);
    EXPECT_TRUE(surface->are_edges_enabled());
    auto base = surface->vertex_attribute_manager().find_attribute_base(
        "vertex normal");
    auto normals = std::dynamic_pointer_cast<Normals>(base);
    ASSERT_NE(normals, nullptr);
    // The attribute found by name is the very object the simplifier works on, not a copy; it has
    // one element for each of the octahedron's six vertices.
    EXPECT_EQ(normals.get(), &steps.normals());
    EXPECT_EQ(normals->nb_elements(), 6u);
    EXPECT_FALSE(normals->default_value());
    EXPECT_TRUE(normals->properties().assignable);
    EXPECT_FALSE(normals->properties().interpolable);
    EXPECT_TRUE(steps.queue().empty());
  }
  // without a run nothing is torn down on the surface
  EXPECT_TRUE(surface->are_edges_enabled());
  EXPECT_TRUE(
      surface->vertex_attribute_manager().attribute_exists("vertex normal"));
}

TEST(Simplify, RefusesANormalAttributeOfAnotherType) {
  fixtures::ScopedWorkingDirectory directory;
  auto surface = fixtures::grid(4, 4);
  // Occupying the name with a double attribute makes the simplifier's own request for optional
  // vectors clash.
  surface->vertex_attribute_manager()
      .find_or_create_attribute<VariableAttribute, double>("vertex normal", 0.);
  try {
    simplify(*surface);
    FAIL() << "no exception";
  } catch (const TarnicException& e) {
    EXPECT_STREQ(e.what(), fixtures::kOtherStorageMessage);
  }
  // The refusal comes after edges were enabled but before any collapse or trace output: all 4 * 4
  // * 2 = 32 triangles remain, and no file exists.
  EXPECT_TRUE(surface->are_edges_enabled());
  EXPECT_EQ(surface->nb_polygons(), 32u);
  EXPECT_EQ(surface->nb_active_polygons(), 32u);
  EXPECT_FALSE(std::filesystem::exists("min_costs.csv"));
}

TEST(Simplify, TakesOverAnAttributeOfTheSameTypeAndRemovesIt) {
  fixtures::ScopedWorkingDirectory directory;
  auto surface = fixtures::tetrahedron();  // nothing can collapse
  auto mine = surface->vertex_attribute_manager()
                  .find_or_create_attribute<VariableAttribute,
                                            absl::optional<Vector<3>>>(
                      "vertex normal", Vector<3>({9, 9, 9}));
  // Neither this value nor the default is a plausible normal, so a stale entry would show in the
  // comparison below.
  mine->set_value(0, Vector<3>({7, 7, 7}));
  EXPECT_TRUE(simplify(*surface));
  EXPECT_FALSE(
      surface->vertex_attribute_manager().attribute_exists("vertex normal"));
  EXPECT_FALSE(surface->are_edges_enabled());
  // The shared pointer keeps the attribute readable after the manager has dropped it. Every entry
  // now holds the surface's own normal, while the default set above is untouched.
  for (index_t v = 0; v < 4; ++v) {
    EXPECT_EQ(mine->value(v), surface->polygon_vertex_normal(v)) << v;
  }
  EXPECT_EQ(*mine->default_value(), Vector<3>({9, 9, 9}));
}

TEST(Simplify, TwoCallsInARowWorkOnTheDecimatedSurface) {
  fixtures::ScopedWorkingDirectory directory;
  auto surface = fixtures::grid(16, 16);
  EXPECT_TRUE(simplify(*surface));
  const index_t after_first = surface->nb_polygons();
  // The grid starts with 16 * 16 * 2 = 512 triangles. The first run must remove some; the second
  // may find nothing left to collapse, hence the weaker comparison below.
  EXPECT_LT(after_first, 512u);
  EXPECT_TRUE(simplify(*surface));
  EXPECT_LE(surface->nb_polygons(), after_first);
  EXPECT_TRUE(fixtures::is_consistent(*surface));
  // two blocks in the trace
  const std::string trace = fixtures::read_text_file("min_costs.csv");
  EXPECT_EQ(trace.find("nb_triangles,min_cost\n"), 0u);
  // Searching from position 1 skips the header at 0, so a match proves the second run appended its
  // block instead of overwriting the first.
  EXPECT_NE(trace.find("nb_triangles,min_cost\n", 1), std::string::npos);
}

}  // namespace
}  // namespace varnel
