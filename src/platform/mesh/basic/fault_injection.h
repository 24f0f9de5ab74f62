#pragma once

// Test-only fault injection. TARNIC_FAULT_POINT() marks the start of an
// operation that may fail; it expands to nothing unless PLENTH_FAULT_INJECTION
// is defined, which only the test variants of the libraries are built with
// (tests/fault_injection), so the shipped libraries never contain it.
//
// With it defined, every fault point counts itself, and once armed with N the
// N-th point passed from then on throws TarnicException("injected fault")
// and disarms. One process-wide count: the variants are static libraries
// linked into one test program.

#ifdef PLENTH_FAULT_INJECTION

#include <atomic>
#include <cstdint>

#include "platform/mesh/basic/tarnic_exception.h"

namespace varnel {
namespace fault_injection {

// points still to pass before the fault; 0 when disarmed
inline std::atomic<std::uint64_t> remaining_points{0};
inline std::atomic<std::uint64_t> passed_points{0};

/// The `n`-th fault point from now on throws (n >= 1); 0 disarms.
inline void arm(std::uint64_t n) { remaining_points = n; }
inline void disarm() { remaining_points = 0; }

/// Fault points passed since the last reset, the failing one included.
inline std::uint64_t nb_passed_points() { return passed_points; }
inline void reset_passed_points() { passed_points = 0; }

inline void fault_point() {
  ++passed_points;
  std::uint64_t left = remaining_points.load();
  // counts down only while armed, so a disarmed run never wraps to a fault
  while (left != 0 && !remaining_points.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) {
    throw TarnicException("injected fault");
  }
}

}  // namespace fault_injection
}  // namespace varnel

#define TARNIC_FAULT_POINT() ::varnel::fault_injection::fault_point()

#else

#define TARNIC_FAULT_POINT() \
  do {                       \
  } while (false)

#endif
