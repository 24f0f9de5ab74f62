#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <absl/container/fixed_array.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/modifier/self_intersection/boxes.h"

namespace varnel {

/// Float boxes four to a row, each bound in a lane: one box tried against
/// four at once without a branch, the answers as bits. Empty lanes are
/// NaN, which overlaps nothing.
class BoxRows {
 public:
  explicit BoxRows(std::size_t nb_boxes) : rows_((nb_boxes + 3) / 4) {
    for (Row& row : rows_) {
      for (auto& bounds : {&row.min, &row.max}) {
        for (auto& lanes : *bounds) {
          lanes.fill(std::numeric_limits<float>::quiet_NaN());
        }
      }
    }
  }

  /// Puts box k in its lane.
  void set(std::size_t k, const FloatBox& box) {
    Row& row = rows_[k / 4];
    for (int c = 0; c < 3; ++c) {
      row.min[c][k % 4] = box.min[c];
      row.max[c][k % 4] = box.max[c];
    }
  }

  /// The boxes of the 16 rows from `first` (boxes 4 first to 4 first + 63)
  /// that overlap `box`, as FloatBox::overlaps answers: box k as bit
  /// k - 4 first.
  std::uint64_t overlapping(const FloatBox& box, std::size_t first) const {
    const std::size_t last = std::min(rows_.size(), first + 16);
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    __m128 low[3];
    __m128 high[3];
    for (int c = 0; c < 3; ++c) {
      low[c] = _mm_set1_ps(box.min[c]);
      high[c] = _mm_set1_ps(box.max[c]);
    }
    for (std::size_t r = first; r < last; ++r) {
      const Row& row = rows_[r];
      __m128 in = _mm_castsi128_ps(_mm_set1_epi32(-1));
      for (int c = 0; c < 3; ++c) {
        in = _mm_and_ps(
            in,
            _mm_and_ps(_mm_cmple_ps(_mm_load_ps(row.min[c].data()), high[c]),
                       _mm_cmple_ps(low[c], _mm_load_ps(row.max[c].data()))));
      }
      bits |= static_cast<std::uint64_t>(_mm_movemask_ps(in))
              << (4 * (r - first));
    }
#else
    for (std::size_t r = first; r < last; ++r) {
      for (int lane = 0; lane < 4; ++lane) {
        bool in = true;
        for (int c = 0; c < 3; ++c) {
          in &= rows_[r].min[c][lane] <= box.max[c];
          in &= box.min[c] <= rows_[r].max[c][lane];
        }
        bits |= std::uint64_t{in} << (4 * (r - first) + lane);
      }
    }
#endif
    return bits;
  }

  /// The number of rows.
  std::size_t size() const { return rows_.size(); }

 private:
  struct alignas(16) Row {
    std::array<std::array<float, 4>, 3> min;
    std::array<std::array<float, 4>, 3> max;
  };
  absl::FixedArray<Row, 4> rows_;
};

}  // namespace varnel
