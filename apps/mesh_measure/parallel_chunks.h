#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace varnel {
namespace measure {

/// Threads to use for `requested` (0: one per core, at most 16).
inline unsigned thread_count(unsigned requested) {
  if (requested > 0) {
    return requested;
  }
  return std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
}

/// Runs `work(chunk, begin, end)` over fixed chunks of [0, nb_items) on up to
/// `nb_threads` threads. The chunks do not depend on the thread count, so
/// results kept per chunk and combined in chunk order do not either.
template <typename Work>
void for_each_chunk(std::size_t nb_items, std::size_t chunk_size,
                    unsigned nb_threads, const Work& work) {
  const std::size_t nb_chunks = (nb_items + chunk_size - 1) / chunk_size;
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t chunk = next++; chunk < nb_chunks; chunk = next++) {
      const std::size_t begin = chunk * chunk_size;
      work(chunk, begin, std::min(nb_items, begin + chunk_size));
    }
  };
  const std::size_t nb_helpers =
      std::min<std::size_t>(thread_count(nb_threads), nb_chunks);
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < nb_helpers; ++i) {
    helpers.emplace_back(run);
  }
  run();
  for (auto& helper : helpers) {
    helper.join();
  }
}

}  // namespace measure
}  // namespace varnel
