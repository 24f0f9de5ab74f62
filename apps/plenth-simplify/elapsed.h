/*
 * Measures elapsed seconds on a steady clock, which changes to the system time do not disturb.
 */
#pragma once

#include <chrono>

namespace varnel {
namespace host {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace host
}  // namespace varnel
