#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace varnel {
namespace host {

/// The bits of the three coordinates, mixed. -0 and +0 hash alike (adding +0
/// turns -0 into +0), so positions that compare equal hash alike; NaN is
/// refused before any position is hashed.
inline std::size_t position_hash(const std::array<double, 3>& p) {
  std::uint64_t hash = 0;
  for (const double c : p) {
    const double key = c + 0.;
    std::uint64_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    hash = (hash ^ bits) * 0x9e3779b97f4a7c15ULL;
    hash ^= hash >> 29;
  }
  return static_cast<std::size_t>(hash);
}

}  // namespace host
}  // namespace varnel
