#pragma once

namespace varnel {

/// Asks for the cache line at the address ahead of its use (a hint: it
/// never faults, and does nothing without GCC's builtins).
inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

}  // namespace varnel
