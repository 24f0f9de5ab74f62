#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include <absl/types/optional.h>

namespace varnel {

/// Calls build(i) for every i in [0, count) and consume(i, value) for every
/// value built, in increasing i on the calling thread. With `nb_threads`
/// above zero, that many threads build the next block while the caller
/// consumes the current one; the consumer sees exactly what a loop that
/// builds and consumes in turn would give. build answers an
/// absl::optional<T> (an empty one is passed over) and must only read state
/// that nothing changes during the call. When build(i) throws, the values
/// before i are consumed and the exception travels on; nothing from i on is
/// consumed. When consume throws, the threads are joined before it travels.
template <typename T, typename Build, typename Consume>
void build_in_order(std::size_t count, unsigned nb_threads,
                    std::size_t block_size, const Build& build,
                    const Consume& consume) {
  if (nb_threads == 0 || count == 0) {
    for (std::size_t i = 0; i < count; ++i) {
      if (const absl::optional<T> value = build(i)) {
        consume(i, *value);
      }
    }
    return;
  }
  block_size = std::max<std::size_t>(block_size, 1);

  struct Block {
    std::size_t begin{0};
    std::size_t end{0};
    std::vector<absl::optional<T>> values;
    // per thread: the first index that failed there, and why
    std::vector<std::size_t> failed_at;
    std::vector<std::exception_ptr> failures;
  };
  // each thread builds one contiguous share of a block in order and stops
  // at its first failure
  const auto build_share = [&build](Block& block, unsigned share,
                                    unsigned nb_shares) {
    const std::size_t size = block.end - block.begin;
    const std::size_t first = block.begin + size * share / nb_shares;
    const std::size_t last = block.begin + size * (share + 1) / nb_shares;
    for (std::size_t i = first; i < last; ++i) {
      try {
        block.values[i - block.begin] = build(i);
      } catch (...) {
        block.failed_at[share] = i;
        block.failures[share] = std::current_exception();
        return;
      }
    }
  };
  struct Workers {
    std::vector<std::thread> threads;
    void join() {
      for (auto& thread : threads) {
        thread.join();
      }
      threads.clear();
    }
    ~Workers() { join(); }
  };

  Block blocks[2];
  for (Block& block : blocks) {
    block.values.resize(std::min(block_size, count));
    block.failed_at.resize(nb_threads);
    block.failures.resize(nb_threads);
  }
  Workers workers;
  workers.threads.reserve(nb_threads);
  const auto start = [&](Block& block, std::size_t begin) {
    block.begin = begin;
    block.end = std::min(count, begin + block_size);
    std::fill(block.failures.begin(), block.failures.end(), nullptr);
    for (unsigned share = 0; share < nb_threads; ++share) {
      try {
        workers.threads.emplace_back(build_share, std::ref(block), share,
                                     nb_threads);
      } catch (const std::system_error&) {
        // no thread to be had: build this share here
        build_share(block, share, nb_threads);
      }
    }
  };

  start(blocks[0], 0);
  workers.join();
  for (unsigned current = 0;; current ^= 1) {
    Block& block = blocks[current];
    if (block.end < count) {
      start(blocks[current ^ 1], block.end);
    }
    std::size_t failed_at = block.end;
    std::exception_ptr failure;
    for (unsigned share = 0; share < nb_threads; ++share) {
      if (block.failures[share] != nullptr &&
          block.failed_at[share] < failed_at) {
        failed_at = block.failed_at[share];
        failure = block.failures[share];
      }
    }
    for (std::size_t i = block.begin; i < failed_at; ++i) {
      if (const absl::optional<T>& value = block.values[i - block.begin]) {
        consume(i, *value);
      }
    }
    workers.join();
    if (failure != nullptr) {
      std::rethrow_exception(failure);
    }
    if (block.end == count) {
      return;
    }
  }
}

}  // namespace varnel
