// the counts answer alike on the compiler's path and the plain one, which
// a build with neither GCC's builtins nor MSVC's intrinsics takes
#include "platform/mesh/basic/intrinsics.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace varnel {
namespace {

TEST(Intrinsics, CountTheZerosBelowAndAboveTheSetBits) {
  const struct {
    const char* name;
    std::uint64_t bits;
    int trailing;
    int leading;
  } kCases[] = {
      {"the lowest bit", 1, 0, 63},
      {"the highest bit", std::uint64_t{1} << 63, 63, 0},
      {"every bit", ~std::uint64_t{0}, 0, 0},
      {"bits in the middle", 0x58, 3, 57},
      {"the two ends", (std::uint64_t{1} << 63) | 1, 0, 0},
      {"across the 32-bit halves", 0x0000000180000000ULL, 31, 31},
      {"the upper half only", 0xffffffff00000000ULL, 32, 0},
  };
  // 0x58 is 1011000 in binary: its lowest set bit is 3 and its highest 6, so 3 zeros lie below and
  // 63 - 6 = 57 above.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_trailing_zeros(c.bits), c.trailing);
    EXPECT_EQ(count_leading_zeros(c.bits), c.leading);
    // Named outright, so the plain path is tested even in a build whose unqualified functions use
    // the compiler's.
    EXPECT_EQ(portable::count_trailing_zeros(c.bits), c.trailing);
    EXPECT_EQ(portable::count_leading_zeros(c.bits), c.leading);
  }
}

TEST(Intrinsics, EveryBitAloneAndWithTheBitsAboveIt) {
  for (int bit = 0; bit < 64; ++bit) {
    SCOPED_TRACE(bit);
    const std::uint64_t alone = std::uint64_t{1} << bit;
    // The shift brings in zeros below, so the trailing count is `bit` while bit 63 stays set and
    // the leading count is 0.
    const std::uint64_t and_above = ~std::uint64_t{0} << bit;
    EXPECT_EQ(count_trailing_zeros(alone), bit);
    EXPECT_EQ(portable::count_trailing_zeros(and_above), bit);
    EXPECT_EQ(count_trailing_zeros(and_above), bit);
    EXPECT_EQ(count_leading_zeros(alone), 63 - bit);
    EXPECT_EQ(portable::count_leading_zeros(alone), 63 - bit);
    EXPECT_EQ(count_leading_zeros(and_above), 0);
  }
}

// Zero goes to the portable functions alone, because GCC's __builtin_ctzll and __builtin_clzll
// have an undefined result for it.
TEST(Intrinsics, ThePlainCountsOfNoBitAreAllBits) {
  EXPECT_EQ(portable::count_trailing_zeros(0), 64);
  EXPECT_EQ(portable::count_leading_zeros(0), 64);
}

TEST(Intrinsics, APrefetchChangesNothing) {
  const int value = 7;
  prefetch(&value);
  prefetch(nullptr);  // a hint: no address faults
  EXPECT_EQ(value, 7);
}

}  // namespace
}  // namespace varnel
