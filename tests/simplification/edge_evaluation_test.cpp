/*
 * Drives single steps of the simplifier through its peer and checks the candidates they leave in
 * the queue. The tests overwrite the stored vertex normals, evaluate edges, then take the
 * candidates out in queue order. Constructing the simplifier has to come before normals_of,
 * because the constructor is what registers the "vertex normal" attribute.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_generators.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"

namespace varnel {
namespace {

using Normals = SurfaceSimplifier::NormalAttribute;

std::shared_ptr<Normals> normals_of(const fixtures::Surface& surface) {
  return std::dynamic_pointer_cast<Normals>(
      surface.vertex_attribute_manager().find_attribute_base("vertex normal"));
}

// a roof: the ridge (0, 1) between two slopes of different steepness
std::unique_ptr<fixtures::Surface> roof() {
  // Besides the two slopes, each ridge end has two triangles of its own. Collapsing the ridge
  // removes both slopes, so without those extra triangles neither end would have anything left to
  // predict a normal from.
  return fixtures::make_surface(
      {Point<3>{{0, 0, 1}}, Point<3>{{2, 0, 1}}, Point<3>{{1, 1, 0}},
       Point<3>{{1, -2, 0}}, Point<3>{{-1, 0, 0}}, Point<3>{{3, 0, 0}}},
      {{{0, 1, 2}},
       {{1, 0, 3}},
       {{0, 2, 4}},
       {{0, 4, 3}},
       {{1, 5, 2}},
       {{1, 3, 5}}});
}

TEST(EvaluateEdge, TargetsTheEndWithTheSmallerDeviation) {
  auto surface = roof();
  SurfaceSimplifier simplifier(*surface);
  SurfaceSimplifierPeer steps(simplifier);
  auto normals = normals_of(*surface);
  const index_t edge = *surface->edges().edge_from_vertices({{0, 1}});
  const double length = 2.;
  // The first argument is the end that stays: pa is the normal at 0 once 1 has moved onto it, pb
  // the reverse.
  const auto pa = steps.collapsed_vertex_normal(0, 1);
  const auto pb = steps.collapsed_vertex_normal(1, 0);
  ASSERT_TRUE(pa && pb);
  // perpendicular to pa: deviation 1
  const Vector<3> across_a = cross(*pa, Vector<3>({0, 1, 0})).normalize();
  struct Case {
    const char* name;
    Vector<3> na, nb;
    double cost;
    index_t target;
  };
  // The cost is the smaller deviation times the length. A reversed normal deviates by 2, so the
  // third case weighs 1 at a against 2 at b and costs 1 * 2 = 2 at a, while the last has 2 at both
  // ends and costs 4.
  const Case cases[] = {
      {"a keeps its normal", *pa, *pb * -1., 0., 0},
      {"b keeps its normal", *pa * -1., *pb, 0., 1},
      {"the smaller deviation sets the cost", across_a, *pb * -1., length, 0},
      // the roof is symmetric, so these two deviations are bit-equal
      {"equal deviations take b", *pa * -1., *pb * -1., 2. * length, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    normals->set_value(0, c.na);
    normals->set_value(1, c.nb);
    steps.evaluate_edge(edge);
    // Taking the candidate out also empties the queue for the next case, which evaluates the same
    // edge again.
    const auto candidate = steps.queue().take_top();
    EXPECT_EQ(candidate.edge, edge);
    EXPECT_NEAR(candidate.cost, c.cost, 1e-14);
    EXPECT_EQ(candidate.length, length);
    EXPECT_EQ(candidate.point, surface->point(c.target));
    EXPECT_EQ(candidate.normal, c.target == 0 ? pa : pb);
  }
}

TEST(EvaluateEdge, MissingNormalFallsBackAndComesOutFirst) {
  auto surface = fixtures::grid(2, 2);
  SurfaceSimplifier simplifier(*surface);
  SurfaceSimplifierPeer steps(simplifier);
  auto normals = normals_of(*surface);
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    normals->set_value(v, Vector<3>({0, 0, 1}));
  }
  const index_t short_edge = *surface->edges().edge_from_vertices({{0, 1}});
  const index_t long_edge = *surface->edges().edge_from_vertices({{0, 4}});
  steps.evaluate_edge(short_edge);
  // Only vertex 4 loses its normal, which is enough to make edge (0, 4) fall back to cost 0,
  // length 0 and the position of its first end.
  normals->set_value(4, absl::nullopt);
  steps.evaluate_edge(long_edge);

  // the fallback comes first; then, flat and symmetric, equal deviations
  // give b's point and prediction
  const EdgeCollapseCandidate expected[] = {
      {long_edge, 0., 0., surface->point(0),
       steps.collapsed_vertex_normal(0, 4)},
      {short_edge, 0., 1., surface->point(1),
       steps.collapsed_vertex_normal(1, 0)}};
  for (const auto& e : expected) {
    const auto taken = steps.queue().take_top();
    EXPECT_EQ(taken.edge, e.edge);
    EXPECT_EQ(taken.cost, e.cost);
    EXPECT_EQ(taken.length, e.length);
    EXPECT_EQ(taken.point, e.point);
    EXPECT_EQ(taken.normal, e.normal);
  }
}

TEST(FillQueue, OneCandidatePerActiveEdge) {
  auto surface = fixtures::grid(3, 3);
  // Edges must exist before the deletion, so that the lost side stays behind as a removed slot
  // that fill_queue has to pass over.
  surface->enable_edges();
  {
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    builder->delete_triangle(0);  // (0, 1, 5): its border side (0, 1) goes
  }
  SurfaceSimplifier simplifier(*surface);
  SurfaceSimplifierPeer steps(simplifier);
  steps.fill_queue();
  const auto& edges = surface->edges();
  index_t nb_active = 0;
  for (index_t e = 0; e < edges.nb_edges(); ++e) {
    nb_active += edges.is_edge_removed(e) ? 0 : 1;
  }
  // The other two sides of the deleted triangle survive because a neighbour still uses them.
  EXPECT_EQ(nb_active, edges.nb_edges() - 1);
  ASSERT_EQ(steps.queue().size(), nb_active);
  for (size_t i = 0; i < steps.queue().size(); ++i) {
    EXPECT_FALSE(edges.is_edge_removed(steps.queue().at(i).edge));
  }

  auto empty = std::make_unique<fixtures::Surface>();
  SurfaceSimplifier nothing(*empty);
  SurfaceSimplifierPeer nothing_steps(nothing);
  nothing_steps.fill_queue();
  EXPECT_TRUE(nothing_steps.queue().empty());
}

}  // namespace
}  // namespace varnel
