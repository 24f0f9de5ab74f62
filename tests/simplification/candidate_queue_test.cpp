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
  for (const auto& c : queue.heap()) {
    edges.push_back(c.edge);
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
    ASSERT_EQ(queue.heap()[i].edge, reference[i].edge);
  }
}

}  // namespace
}  // namespace varnel
