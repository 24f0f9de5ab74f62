/*
 * Runs rounds of numbered tasks on a set of threads and the calling thread together. publish
 * stores the task, then one atomic word with generation, task count and next index. Workers notice
 * the new generation, claim indices by compare-and-swap and mark each finished one in done_; the
 * caller does the same in wait_for until the task it needs is marked. Rounds must not overlap: a
 * new one may be published only when the previous one's tasks are done.
 */
#include "simplification/worker_crew.h"

#include <chrono>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace varnel {
namespace {

// how long an idle worker spins before it sleeps: longer than the gap
// between two rounds of a busy caller
constexpr std::chrono::microseconds kSpinTime{500};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

constexpr std::uint64_t generation_of(std::uint64_t claim) {
  return claim >> 32;
}

}  // namespace

WorkerCrew::WorkerCrew(unsigned nb_workers) {
  threads_.reserve(nb_workers);
  for (unsigned i = 0; i < nb_workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // the crew works with the threads it got
      break;
    }
  }
}

WorkerCrew::~WorkerCrew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so that a worker between testing its wait condition and blocking cannot
    // miss the notification.
    stop_.store(true);
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    thread.join();
  }
}

bool WorkerCrew::claim(std::uint64_t generation, std::size_t* index) {
  std::uint64_t current = claim_.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t next = current & 0xffffu;
    const std::size_t count = (current >> 16) & 0xffffu;
    if (generation_of(current) != generation || next >= count) {
      return false;
    }
    // Adding one touches only the low 16 bits: next never passes count, at most 1024, so nothing
    // carries into the count. A failed exchange reloads current and the checks above run again.
    if (claim_.compare_exchange_weak(current, current + 1,
                                     std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      *index = next;
      return true;
    }
  }
}

std::uint64_t WorkerCrew::publish(std::size_t count, Function function,
                                  void* context) {
  if (count > kMaxTasks) {
    throw std::length_error("WorkerCrew: too many tasks in one round");
  }
  // the previous round is over: no worker reads these until the new
  // generation is published
  function_.store(function, std::memory_order_relaxed);
  context_.store(context, std::memory_order_relaxed);
  const std::uint64_t generation =
      generation_of(claim_.load(std::memory_order_relaxed)) + 1;
  // Generation 3 with 5 tasks gives 0x300050000, the next index being 0.
  claim_.store(generation << 32 | std::uint64_t{count} << 16,
               std::memory_order_seq_cst);
  // A worker raises sleeping_ and then checks claim_ again, while this side stores claim_ and then
  // reads sleeping_, all sequentially consistent. So either the worker is seen here and woken, or
  // it sees the new generation and stays awake.
  if (sleeping_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
  return generation;
}

void WorkerCrew::wait_for(std::uint64_t generation, std::size_t i) {
  const Function function = function_.load(std::memory_order_relaxed);
  void* const context = context_.load(std::memory_order_relaxed);
  while (done_[i].load(std::memory_order_acquire) != generation) {
    std::size_t index = 0;
    if (claim(generation, &index)) {
      function(context, index);
      done_[index].store(generation, std::memory_order_release);
    } else {
      relax();
    }
  }
}

void WorkerCrew::work() {
  // The first round has generation 1, so 0 stands for no round seen yet.
  std::uint64_t seen = 0;
  for (;;) {
    auto idle_since = std::chrono::steady_clock::now();
    unsigned spins = 0;
    std::uint64_t current;
    while (generation_of(current = claim_.load(std::memory_order_acquire)) ==
           seen) {
      if (stop_.load(std::memory_order_relaxed)) {
        return;
      }
      relax();
      if (++spins % 256 != 0 ||
          std::chrono::steady_clock::now() - idle_since < kSpinTime) {
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      sleeping_.fetch_add(1, std::memory_order_seq_cst);
      wake_.wait(lock, [this, seen] {
        return stop_.load() ||
               generation_of(claim_.load(std::memory_order_seq_cst)) != seen;
      });
      sleeping_.fetch_sub(1, std::memory_order_seq_cst);
      idle_since = std::chrono::steady_clock::now();
    }
    seen = generation_of(current);
    // published before the generation; should a later round have started
    // by now, the claim below fails
    const Function function = function_.load(std::memory_order_relaxed);
    void* const context = context_.load(std::memory_order_relaxed);
    std::size_t index = 0;
    while (claim(seen, &index)) {
      function(context, index);
      // Pairs with the acquire load in wait_for, which makes the task's writes visible to the
      // caller.
      done_[index].store(seen, std::memory_order_release);
    }
  }
}

}  // namespace varnel
