/*
 * Exercises named per-vertex attributes through the surface's attribute manager. A lookup by name
 * creates the attribute or returns the shared one already registered, and a request with a
 * different value type throws. The manager holds one reference among possibly several, and the
 * builder's vertex edits make it grow and compact the values, so a held pointer keeps seeing
 * current data.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/variable_attribute.h"

namespace varnel {
namespace {

using OptionalNormal = absl::optional<Vector<3>>;

TEST(FindOrCreateAttribute, CreatesOnceThenAnswersTheSameObject) {
  auto surface = fixtures::tetrahedron();
  auto& manager = surface->vertex_attribute_manager();
  auto first =
      manager.find_or_create_attribute<VariableAttribute, OptionalNormal>(
          "vertex normal", absl::nullopt, AttributeProperties{true, false});
  EXPECT_EQ(first->nb_elements(), 4u);
  EXPECT_FALSE(first->value(3));
  EXPECT_TRUE(first->properties().assignable);
  EXPECT_FALSE(first->properties().interpolable);
  first->set_value(2, Vector<3>({0, 0, 1}));

  // This call passes another default, which has no effect on a name that exists: the pointer is
  // the same and the value set at vertex 2 is still there.
  auto second =
      manager.find_or_create_attribute<VariableAttribute, OptionalNormal>(
          "vertex normal", Vector<3>({1, 1, 1}));
  EXPECT_EQ(first, second);
  EXPECT_TRUE(second->value(2));
  EXPECT_FALSE(second->default_value());  // the existing default stays
}

TEST(FindOrCreateAttribute, RefusesAnotherStorageOrValueTypeUnderTheName) {
  auto surface = fixtures::tetrahedron();
  auto& manager = surface->vertex_attribute_manager();
  manager.find_or_create_attribute<VariableAttribute, double>("vertex normal",
                                                              0.);
  try {
    manager.find_or_create_attribute<VariableAttribute, OptionalNormal>(
        "vertex normal", absl::nullopt);
    // FAIL returns from the test and throws no TarnicException, so the handler below cannot
    // mistake it for the expected error.
    FAIL() << "no exception";
  } catch (const TarnicException& e) {
    EXPECT_STREQ(e.what(), fixtures::kOtherStorageMessage);
  }
  // the existing one is untouched
  EXPECT_EQ(manager.find_attribute_base("vertex normal")->value_type(),
            typeid(double));
}

TEST(DeleteAttribute, UnregistersButOtherHoldersKeepIt) {
  auto surface = fixtures::tetrahedron();
  auto& manager = surface->vertex_attribute_manager();
  auto held = manager.find_or_create_attribute<VariableAttribute, int>("a", 7);
  manager.delete_attribute("a");
  EXPECT_FALSE(manager.attribute_exists("a"));
  // A count of one shows that the manager dropped its reference, leaving held as the sole owner.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(held->value(1), 7);
  manager.delete_attribute("never there");
}

TEST(VertexAttributes, FollowTheVertexCountThroughGrowthAndCompaction) {
  auto surface = fixtures::grid(2, 1);  // 6 vertices
  auto& manager = surface->vertex_attribute_manager();
  auto ids = manager.find_or_create_attribute<VariableAttribute, int>("id", -1);
  for (index_t v = 0; v < 6; ++v) {
    ids->set_value(v, static_cast<int>(v));
  }
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->create_vertex(Point<3>{{5, 5, 5}});
  EXPECT_EQ(ids->nb_elements(), 7u);
  EXPECT_EQ(ids->value(6), -1);

  // drop the triangles of the first square, then vertex 0 and the new one
  builder->delete_triangle(0);
  builder->delete_triangle(1);
  // Vertex 0 belongs to triangles 0 and 1 alone, so it is isolated once both are gone. Vertex 3 is
  // isolated too but is not deleted, so it survives the compaction.
  builder->delete_isolated_vertex(0);
  builder->delete_isolated_vertex(6);
  const auto mapping = builder->compact();
  // The mapping goes from old index to new: old 1 becomes 0 and old 5 becomes 4, so new slot v
  // must hold the id v + 1.
  EXPECT_EQ(mapping.vertices,
            (std::vector<index_t>{NO_ID, 0, 1, 2, 3, 4, NO_ID}));
  ASSERT_EQ(ids->nb_elements(), 5u);
  for (index_t v = 0; v < 5; ++v) {
    EXPECT_EQ(ids->value(v), static_cast<int>(v + 1));
  }
  EXPECT_TRUE(fixtures::is_consistent(*surface));
}

}  // namespace
}  // namespace varnel
