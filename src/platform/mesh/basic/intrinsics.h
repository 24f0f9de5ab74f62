#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#if defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#endif
#endif

namespace varnel {

/// The processor instructions that hot loops ask for by name: GCC's and
/// clang's builtins (MinGW's too), MSVC's intrinsics, or plain C++ where
/// the compiler has neither. Each answers the same on every path.

/// Asks for the cache line at the address ahead of its use (a hint: it
/// never faults, and does nothing where the compiler has no prefetch).
inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
  _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
  static_cast<void>(address);
#endif
}

/// The plain C++ the two counts fall back to; 64 for no bit set.
namespace portable {

inline int count_trailing_zeros(std::uint64_t bits) {
  int count = 0;
  for (; count < 64 && (bits & 1) == 0; bits >>= 1) {
    ++count;
  }
  return count;
}

inline int count_leading_zeros(std::uint64_t bits) {
  int count = 0;
  for (; count < 64 && (bits >> 63) == 0; bits <<= 1) {
    ++count;
  }
  return count;
}

}  // namespace portable

/// The zero bits below the lowest set bit: the lowest set bit's number.
/// `bits` may not be 0 (the builtins leave it undefined).
inline int count_trailing_zeros(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(bits);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index;
  _BitScanForward64(&index, bits);
  return static_cast<int>(index);
#else
  return portable::count_trailing_zeros(bits);
#endif
}

/// The zero bits above the highest set bit: 63 less that bit's number.
/// `bits` may not be 0.
inline int count_leading_zeros(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_clzll(bits);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index;
  _BitScanReverse64(&index, bits);
  return 63 - static_cast<int>(index);
#else
  return portable::count_leading_zeros(bits);
#endif
}

}  // namespace varnel
