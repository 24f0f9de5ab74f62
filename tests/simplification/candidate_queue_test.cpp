#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "simplification/candidate_queue.h"

namespace varnel {
namespace {

EdgeCollapseCandidate candidate(index_t edge, double length) {
  return EdgeCollapseCandidate{edge, 0., length, Point<3>{}, absl::nullopt};
}

std::vector<index_t> heap_edges(const CandidateQueue& queue) {
  std::vector<index_t> edges;
  for (size_t i = 0; i < queue.size(); ++i) {
    edges.push_back(queue.at(i).edge);
  }
  return edges;
}

std::vector<index_t> drain(CandidateQueue& queue) {
  std::vector<index_t> edges;
  while (!queue.empty()) {
    edges.push_back(queue.take_top().edge);
  }
  return edges;
}

TEST(CandidateQueue, TakingTheOnlyCandidateEmptiesIt) {
  CandidateQueue queue;
  queue.push(candidate(4, 2.));
  const auto top = queue.take_top();
  EXPECT_EQ(top.edge, 4u);
  EXPECT_EQ(top.length, 2.);
  EXPECT_TRUE(queue.empty());
}

// equal lengths: a pushed candidate rises above its equal parent, the left
// child wins between equal children, and the last element, sifted up again
// after a take, rises above its equals (so 1 comes second among four)
TEST(CandidateQueue, TiesFollowTheSiftRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<index_t, double>> pushes;
    std::vector<index_t> heap_after_pushes;
    std::vector<index_t> taken;
  };
  const Case cases[] = {
      {"newer rises above an equal parent", {{1, 1.}, {2, 1.}}, {2, 1}, {2, 1}},
      {"three equal", {{1, 1.}, {2, 1.}, {3, 1.}}, {3, 1, 2}, {3, 2, 1}},
      {"four equal",
       {{1, 1.}, {2, 1.}, {3, 1.}, {4, 1.}},
       {4, 3, 2, 1},
       {4, 1, 2, 3}},
      {"five equal",
       {{1, 1.}, {2, 1.}, {3, 1.}, {4, 1.}, {5, 1.}},
       {5, 4, 2, 1, 3},
       {5, 3, 1, 2, 4}},
      {"shorter first, ties among the rest",
       {{1, 2.}, {2, 2.}, {3, 1.}, {4, 2.}, {5, 1.}},
       {5, 3, 2, 1, 4},
       {5, 3, 1, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CandidateQueue queue;
    for (const auto& push : c.pushes) {
      queue.push(candidate(push.first, push.second));
    }
    EXPECT_EQ(heap_edges(queue), c.heap_after_pushes);
    EXPECT_EQ(drain(queue), c.taken);
  }
}

// on this standard library the classic heap algorithms with the same
// relation make the same moves, ties included
TEST(CandidateQueue, MatchesTheStandardHeapAlgorithms) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> length(0, 4);
  std::uniform_int_distribution<int> action(0, 2);
  CandidateQueue queue;
  std::vector<EdgeCollapseCandidate> reference;
  const CandidateLengthOrder order;
  for (index_t step = 0; step < 20000; ++step) {
    if (action(random) != 0 || reference.empty()) {
      const auto c = candidate(step, length(random));
      queue.push(c);
      reference.push_back(c);
      std::push_heap(reference.begin(), reference.end(), order);
    } else {
      std::pop_heap(reference.begin(), reference.end(), order);
      const auto expected = reference.back();
      reference.pop_back();
      ASSERT_EQ(queue.take_top().edge, expected.edge) << step;
    }
    ASSERT_EQ(queue.size(), reference.size());
  }
  for (size_t i = 0; i < reference.size(); ++i) {
    ASSERT_EQ(queue.at(i).edge, reference[i].edge);
  }
}

// pushed with a removed-edge test, candidates of removed edges hand their point
// and normal back, keep their place, edge and cost, and the pool stays small
TEST(CandidateQueue, RemovedEdgesKeepTheOrderAndDropTheirTargets) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> length(0, 6);
  std::uniform_int_distribution<int> action(0, 3);
  std::vector<bool> removed;
  CandidateQueue queue;
  const auto is_removed = [&](index_t edge) { return bool(removed[edge]); };
  CandidateQueue reference;
  size_t max_targets = 0;
  size_t max_size = 0;
  for (index_t step = 0; step < 200000; ++step) {
    if (action(random) != 0 || reference.empty()) {
      const double x = step;
      const EdgeCollapseCandidate c{
          step, x / 7., double(length(random)), Point<3>{{x, -x, 1.}},
          step % 3 == 0 ? absl::nullopt
                        : absl::optional<Vector<3>>(Vector<3>({0., x, 2.}))};
      queue.push(c, is_removed);
      reference.push(c);
      // most edges are gone soon after they were queued
      removed.resize(step + 1, false);
      if (step >= 8) {
        removed[step - 8] = step % 5 != 0;
      }
    } else {
      const auto expected = reference.take_top();
      // the target is read only for edges still there
      const auto taken =
          queue.take_top([&](index_t edge) { return !is_removed(edge); });
      ASSERT_EQ(taken.edge, expected.edge) << step;
      ASSERT_EQ(taken.cost, expected.cost);
      ASSERT_EQ(taken.length, expected.length);
      if (!removed[taken.edge]) {
        ASSERT_EQ(taken.point, expected.point);
        ASSERT_EQ(taken.normal, expected.normal);
      } else {
        ASSERT_FALSE(taken.normal);
      }
    }
    max_targets = std::max(max_targets, queue.nb_targets());
    max_size = std::max(max_size, queue.size());
  }
  EXPECT_EQ(reference.nb_targets(), reference.size());
  EXPECT_LT(max_targets, max_size / 2);
}

// a candidate names its point by number, or brings one the queue adds
TEST(CandidateQueue, HandsOutThePointAtTheNumberedPosition) {
  CandidateQueue queue;
  const Point<3> far{{1e300, -0., 5e-324}};
  const index_t numbered = queue.add_position(far);
  queue.push({1, 0.5, 1., Point<3>{}, Vector<3>({0., 1., 0.}), numbered});
  queue.push({2, 0.25, 2., Point<3>{{3., 4., 5.}}, absl::nullopt});
  const auto first = queue.take_top();
  EXPECT_EQ(first.position, numbered);
  EXPECT_EQ(first.point, far);
  EXPECT_EQ(first.normal, Vector<3>({0., 1., 0.}));
  const auto second = queue.take_top();
  EXPECT_NE(second.position, numbered);
  EXPECT_EQ(second.point, (Point<3>{{3., 4., 5.}}));
  EXPECT_FALSE(second.normal.has_value());
}

TEST(CandidateQueue, ReleasedStorageLeavesAQueueAsGoodAsNew) {
  const auto fill = [](CandidateQueue& queue) {
    for (index_t edge = 0; edge < 1000; ++edge) {
      const double x = edge;
      queue.push(
          EdgeCollapseCandidate{edge, x, double(edge % 7),
                                Point<3>{{x, 1., 2.}}, Vector<3>({0., 0., x})},
          [](index_t) { return false; });
    }
  };
  CandidateQueue queue;
  fill(queue);
  // a few taken leave free slots behind, the rest drained
  for (int i = 0; i < 10; ++i) {
    queue.take_top();
  }
  drain(queue);
  queue.release_storage();
  fill(queue);
  CandidateQueue fresh;
  fill(fresh);
  EXPECT_EQ(queue.nb_targets(), fresh.nb_targets());
  while (!fresh.empty()) {
    const auto expected = fresh.take_top();
    const auto taken = queue.take_top();
    ASSERT_EQ(taken.edge, expected.edge);
    ASSERT_EQ(taken.point, expected.point);
    ASSERT_EQ(taken.normal, expected.normal);
  }
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace varnel
