#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "simplification/observed_run.h"
#include "simplification/run_observer.h"

namespace varnel {
namespace {

// the module's own build carries no state for benchmarks: the hooks of
// its loop are empty and pass answers through
TEST(RunObserver, TheModuleWatchesNothing) {
  static_assert(std::is_same<RunObserver, UnobservedRun>::value,
                "the tests link the module as it ships");
  static_assert(std::is_empty<UnobservedRun>::value, "no state");
  UnobservedRun observer;
  EXPECT_TRUE(observer.answered(true));
  EXPECT_FALSE(observer.answered(false));
}

// what the benchmarks' build notes, in the order the run did it: a push
// without and one with a sweep, a take asking its target test, a collapse
TEST(RunObserver, TheBenchmarksBuildRecordsEveryQueueStepInOrder) {
  using Operation = QueueRecording::Operation;
  CandidateQueue queue;
  QueueRecording recording;
  ObservedRun observer;
  observer.record_to(&recording);

  const EdgeCollapseCandidate first{7, 0.5, 2., Point<3>{}, absl::nullopt};
  const EdgeCollapseCandidate second{9, 0.25, 1., Point<3>{},
                                     Vector<3>({0., 0., 1.})};
  observer.pushing(first, false);
  queue.push(first);
  observer.pushing(second, true);
  queue.push(second, [&](index_t) { return observer.answered(false); });
  observer.taking(queue);
  const auto taken = queue.take_top(
      [&](index_t edge) { return observer.answered(edge == 9); });
  observer.collapsed();
  // the record stops when asked to
  observer.record_to(nullptr);
  observer.taking(queue);
  queue.take_top([&](index_t) { return observer.answered(false); });

  EXPECT_EQ(taken.edge, 9u);
  EXPECT_EQ(recording.operations,
            (std::vector<Operation>{Operation::push, Operation::push_with_sweep,
                                    Operation::take}));
  ASSERT_EQ(recording.pushes.size(), 2u);
  EXPECT_EQ(recording.pushes[0].edge, 7u);
  EXPECT_EQ(recording.pushes[0].length, 2.);
  EXPECT_EQ(recording.pushes[0].cost, 0.5);
  EXPECT_FALSE(recording.pushes[0].has_normal);
  EXPECT_EQ(recording.pushes[1].edge, 9u);
  EXPECT_TRUE(recording.pushes[1].has_normal);
  // the pool is far from full: the sweeping push asked nothing
  EXPECT_EQ(recording.answers, std::vector<bool>{true});

  const auto& statistics = observer.statistics();
  EXPECT_EQ(statistics.nb_evaluations, 2u);
  EXPECT_EQ(statistics.nb_taken, 2u);
  EXPECT_EQ(statistics.nb_collapses, 1u);
  EXPECT_EQ(statistics.max_queue_size, 2u);
  EXPECT_EQ(statistics.max_queue_targets, 2u);
}

}  // namespace
}  // namespace varnel
