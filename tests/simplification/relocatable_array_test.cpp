#include <cstdint>

#include <gtest/gtest.h>

#include "simplification/relocatable_array.h"

namespace varnel {
namespace {

struct Triple {
  double a;
  double b;
  std::uint64_t c;
};

// through many doublings (on Linux, from 1 MiB on, a mapping of its own
// grown by mremap) every value stays where it was put, also after a release
TEST(RelocatableArray, KeepsItsValuesAcrossGrowthAndRelease) {
  const std::size_t counts[] = {1, 64, 65, 100000, 400001};
  RelocatableArray<Triple> array;
  for (const std::size_t count : counts) {
    SCOPED_TRACE(count);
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

}  // namespace
}  // namespace varnel
