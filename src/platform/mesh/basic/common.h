#pragma once

#include <cstdint>
#include <limits>

namespace varnel {

/// Index of a vertex, edge or polygon.
using index_t = std::uint32_t;
/// Index of a corner inside one polygon.
using local_index_t = std::uint8_t;

/// Marks "no such element" in index lists, e.g. a removed element after a
/// compaction.
constexpr index_t NO_ID = std::numeric_limits<index_t>::max();
constexpr local_index_t NO_LID = std::numeric_limits<local_index_t>::max();

}  // namespace varnel
