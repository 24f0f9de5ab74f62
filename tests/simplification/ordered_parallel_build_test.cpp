/*
 * Checks that build_in_order delivers values, and failures, exactly as a plain loop would, for
 * several thread counts and block sizes. A shared helper records each consumed pair and the
 * message of a build failure, and its run with 0 threads serves as the reference for the threaded
 * ones.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "simplification/ordered_parallel_build.h"

namespace varnel {
namespace {

using Consumed = std::vector<std::pair<size_t, size_t>>;

// i -> i*i, passing over multiples of 3, throwing at `fail_at`
Consumed run(size_t count, unsigned nb_threads, size_t block_size,
             size_t fail_at, std::string* error) {
  // Declared outside the try block so that whatever was consumed before a failure is still
  // returned and compared.
  Consumed consumed;
  try {
    build_in_order<size_t>(
        count, nb_threads, block_size,
        [fail_at](size_t i) -> absl::optional<size_t> {
          // This test has to precede the skip below: 999 is a multiple of 3, so the case failing
          // there would otherwise never throw.
          if (i == fail_at) {
            throw std::runtime_error("build " + std::to_string(i));
          }
          if (i % 3 == 0) {
            return absl::nullopt;
          }
          return i * i;
        },
        [&consumed](size_t i, size_t value) {
          consumed.emplace_back(i, value);
        });
  } catch (const std::runtime_error& e) {
    *error = e.what();
  }
  return consumed;
}

TEST(BuildInOrder, ConsumesWhatALoopWouldWhateverTheThreads) {
  struct Case {
    const char* name;
    size_t count, block_size, fail_at;
  };
  // The largest size_t lies beyond every index used, so the build never fails.
  const size_t never = size_t(-1);
  // With blocks of 64, index 700 falls in the block from 640 to 703, and 1000 values end in a
  // short block of 40.
  const Case cases[] = {
      {"nothing to build", 0, 4, never},
      {"one short block", 5, 64, never},
      {"blocks and a short last one", 1000, 64, never},
      {"fewer values than threads", 3, 1, never},
      {"failure in the first block", 1000, 64, 17},
      {"failure in a later block, second share", 1000, 64, 700},
      {"failure at the very last value", 1000, 64, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected_error;
    const Consumed expected =
        run(c.count, 0, c.block_size, c.fail_at, &expected_error);
    // Makes sure the reference itself fails exactly in the cases meant to fail.
    EXPECT_EQ(expected_error.empty(), c.fail_at == never);
    for (const unsigned nb_threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(nb_threads);
      std::string error;
      EXPECT_EQ(run(c.count, nb_threads, c.block_size, c.fail_at, &error),
                expected);
      EXPECT_EQ(error, expected_error);
    }
  }
}

TEST(BuildInOrder, AFailingConsumerStopsTheRunAndJoinsItsThreads) {
  std::vector<size_t> consumed;
  EXPECT_THROW(
      build_in_order<size_t>(
          10000, 4, 100, [](size_t i) -> absl::optional<size_t> { return i; },
          [&consumed](size_t i, size_t) {
            if (i == 250) {
              throw std::runtime_error("consume");
            }
            consumed.push_back(i);
          }),
      std::runtime_error);
  // Index 250 sits in the middle of the block from 200 to 299. The values 0 to 249 must have
  // arrived, and nothing after the throw.
  ASSERT_EQ(consumed.size(), 250u);
  EXPECT_EQ(consumed.back(), 249u);
}

}  // namespace
}  // namespace varnel
