/*
 * Stresses WorkerCrew with many short rounds, then with a consumer that throws. Tasks record what
 * they built and how often they ran, and the consumer compares that with the round and index it
 * expects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "simplification/worker_crew.h"

namespace varnel {
namespace {

TEST(WorkerCrew, EveryTaskOnceAndEachConsumedInOrderOnceDone) {
  for (const unsigned nb_workers : {0u, 1u, 3u}) {
    SCOPED_TRACE(nb_workers);
    WorkerCrew crew(nb_workers);
    std::vector<std::size_t> built(WorkerCrew::kMaxTasks);
    std::vector<int> calls(WorkerCrew::kMaxTasks);
    std::size_t nb_wrong = 0;
    for (std::size_t round = 0; round < 20000; ++round) {
      // some rounds come after a pause long enough for the workers to sleep
      if (round % 5000 == 4999) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      // After one full round the counts run from 0 to 22: round 1 has 7 tasks and round 23 has
      // none.
      const std::size_t count =
          round == 0 ? WorkerCrew::kMaxTasks : (round * 7) % 23;
      auto task = [&](std::size_t i) {
        // The round is part of the value, so a leftover from an earlier round is noticed: task 2
        // of round 3 writes 3002.
        built[i] = round * 1000 + i;
        ++calls[i];
      };
      std::size_t next = 0;
      auto consume = [&](std::size_t i) {
        nb_wrong +=
            i != next++ || built[i] != round * 1000 + i || calls[i] != 1;
        calls[i] = 0;
      };
      crew.run(count, task, consume);
      // Catches tasks that were never consumed, which the consumer itself cannot see.
      nb_wrong += next != count;
    }
    EXPECT_EQ(nb_wrong, 0u);
  }
}

TEST(WorkerCrew, AFailingConsumerLetsTheRoundFinishFirst) {
  WorkerCrew crew(3);
  std::vector<int> calls(40);
  auto task = [&](std::size_t i) { ++calls[i]; };
  auto consume = [](std::size_t i) {
    if (i == 5) {
      throw std::runtime_error("consume");
    }
  };
  EXPECT_THROW(crew.run(calls.size(), task, consume), std::runtime_error);
  // All 40 tasks ran once, although the consumer gave up at index 5.
  EXPECT_EQ(std::vector<int>(calls.size(), 1), calls);

  // the crew goes on working
  auto nothing = [](std::size_t) {};
  crew.run(calls.size(), task, nothing);
  EXPECT_EQ(std::vector<int>(calls.size(), 2), calls);

  EXPECT_THROW(crew.run(WorkerCrew::kMaxTasks + 1, task, nothing),
               std::length_error);
}

}  // namespace
}  // namespace varnel
