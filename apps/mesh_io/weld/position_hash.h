#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/mesh/basic/common.h"

namespace varnel {
namespace host {

/// The bits of the values, mixed. For doubles -0 and +0 hash alike (adding
/// +0 turns -0 into +0), so values that compare equal hash alike; NaN is
/// refused before anything is hashed.
inline std::size_t hash_values(const double* values, std::size_t count) {
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double key = values[i] + 0.;
    std::uint64_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    hash = (hash ^ bits) * 0x9e3779b97f4a7c15ULL;
    hash ^= hash >> 29;
  }
  return static_cast<std::size_t>(hash);
}
inline std::size_t hash_values(const index_t* values, std::size_t count) {
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < count; ++i) {
    hash = (hash ^ values[i]) * 0x9e3779b97f4a7c15ULL;
    hash ^= hash >> 29;
  }
  return static_cast<std::size_t>(hash);
}

inline std::size_t position_hash(const std::array<double, 3>& p) {
  return hash_values(p.data(), 3);
}

}  // namespace host
}  // namespace varnel
