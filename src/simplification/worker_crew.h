#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace varnel {

/// Threads that stay ready to run many short rounds of independent tasks
/// with the calling thread, each round a few microseconds: between rounds
/// they spin for a while and only then sleep, since waking a sleeping
/// thread costs more than a round.
class WorkerCrew {
 public:
  /// Starts up to `nb_workers` threads (fewer if the system refuses some).
  explicit WorkerCrew(unsigned nb_workers);
  /// Stops and joins the threads.
  ~WorkerCrew();

  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  unsigned nb_workers() const { return static_cast<unsigned>(threads_.size()); }

  /// Most tasks in one round.
  static constexpr std::size_t kMaxTasks = 1024;
  static_assert(kMaxTasks < (1u << 16), "the task count has 16 bits");

  /// Calls task(i) once for every i in [0, count) (count at most
  /// kMaxTasks), spread over the workers and the calling thread, and
  /// consume(i) on the calling thread in increasing i, each as soon as
  /// task(i) is done; returns when every call is done. task must not throw,
  /// and must only read what nothing changes during the round: what the
  /// caller wrote before is visible to it, what it writes is visible to
  /// consume. When consume throws, the remaining tasks still run and the
  /// exception travels on once they are done.
  template <typename Task, typename Consume>
  void run(std::size_t count, Task& task, Consume& consume) {
    const std::uint64_t generation = publish(
        count,
        [](void* context, std::size_t i) { (*static_cast<Task*>(context))(i); },
        &task);
    std::size_t i = 0;
    try {
      for (; i < count; ++i) {
        wait_for(generation, i);
        consume(i);
      }
    } catch (...) {
      for (; i < count; ++i) {
        wait_for(generation, i);
      }
      throw;
    }
  }

 private:
  using Function = void (*)(void*, std::size_t);

  // starts a round; answers its generation
  std::uint64_t publish(std::size_t count, Function function, void* context);
  // returns once task `i` of the round is done, running unclaimed tasks
  // here meanwhile
  void wait_for(std::uint64_t generation, std::size_t i);
  // claims the next task of the round `generation`, if it has one left
  bool claim(std::uint64_t generation, std::size_t* index);
  void work();

  // the round's generation in the high half, then its task count and the
  // next task to claim, 16 bits each: one word, so that a claim can only
  // succeed on a task of the round it names
  std::atomic<std::uint64_t> claim_{0};
  // the round's task, written before its generation is published
  std::atomic<Function> function_{nullptr};
  std::atomic<void*> context_{nullptr};
  // per task: the generation of the round that last finished it
  std::atomic<std::uint64_t> done_[kMaxTasks] = {};
  std::atomic<unsigned> sleeping_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::thread> threads_;
};

}  // namespace varnel
