/*
 * Checks growth of huge-page storage by writing values that depend on their index and reading them
 * back after each growth. The first test fills and releases one array at rising sizes. The second
 * drives the allocator directly, passing each returned block and its size on to the next call.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "simplification/huge_page_memory.h"
#include "simplification/relocatable_array.h"

namespace varnel {
namespace {

struct Triple {
  double a;
  double b;
  std::uint64_t c;
};

// across the step from malloc's blocks to huge pages and several doublings
// after it, every value stays where it was put, also after a release
TEST(RelocatableArray, KeepsItsValuesAcrossTheStepToHugePages) {
  const std::size_t counts[] = {
      1,
      64,
      65,
      HugePageMemory::kThreshold / sizeof(Triple),
      HugePageMemory::kThreshold / sizeof(Triple) + 1,
      5 * HugePageMemory::kThreshold / sizeof(Triple)};
  RelocatableArray<Triple> array;
  for (const std::size_t count : counts) {
    SCOPED_TRACE(count);
    // The second round refills the array after its release, so storage has to be obtained anew.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < count; ++i) {
        array.push_back({double(i), -double(i), i * 7});
      }
      ASSERT_EQ(array.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(array[i].a, double(i));
        ASSERT_EQ(array[i].b, -double(i));
        ASSERT_EQ(array[i].c, i * 7);
      }
      array.release();
      EXPECT_TRUE(array.empty());
    }
  }
}

TEST(HugePageMemory, GrowingKeepsTheBytesAndTheAlignment) {
  const std::size_t sizes[] = {
      HugePageMemory::kThreshold, HugePageMemory::kThreshold + 1,
      3 * HugePageMemory::kThreshold, 8 * HugePageMemory::kThreshold + 4096};
  // Starting at half the threshold makes the first reallocation the one that reaches it.
  std::size_t bytes = HugePageMemory::kThreshold / 2;
  auto* block = static_cast<unsigned char*>(HugePageMemory::allocate(bytes));
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < bytes; ++i) {
    // 31 is odd, so the pattern runs through 256 different values before repeating; for i = 9 it
    // stores 279 - 256 = 23.
    block[i] = static_cast<unsigned char>(i * 31);
  }
  for (const std::size_t next : sizes) {
    SCOPED_TRACE(next);
    auto* grown = static_cast<unsigned char*>(
        HugePageMemory::reallocate(block, bytes, next));
    ASSERT_NE(grown, nullptr);
    for (std::size_t i = 0; i < bytes; ++i) {
      ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 31)) << i;
    }
    // Only the new tail is filled, as the front was just verified; the next growth can then check
    // the whole block.
    for (std::size_t i = bytes; i < next; ++i) {
      grown[i] = static_cast<unsigned char>(i * 31);
    }
#if defined(__linux__)
    // whole huge pages can back only a block at a multiple of their size
    EXPECT_EQ(
        reinterpret_cast<std::uintptr_t>(grown) % HugePageMemory::kThreshold,
        0u);
#endif
    // The old pointer must not be used after reallocating, and the size has to follow the block
    // because both calls take it as an argument.
    block = grown;
    bytes = next;
  }
  HugePageMemory::release(block, bytes);
}

}  // namespace
}  // namespace varnel
