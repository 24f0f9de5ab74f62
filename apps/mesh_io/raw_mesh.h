#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <absl/types/span.h>

#include "platform/mesh/basic/common.h"

namespace varnel {
namespace host {

/// A mesh as a reader finds it in a file: positions in file order and
/// polygons of any size over them, before triangulation and welding.
class RawMesh {
 public:
  using Position = std::array<double, 3>;

  std::vector<Position>& points() { return points_; }
  const std::vector<Position>& points() const { return points_; }

  /// Adds a polygon over `corners` (indices into points, possibly of points
  /// not read yet). Fewer than three corners is a point or a line: ignored.
  void add_polygon(absl::Span<const index_t> corners) {
    if (corners.size() < 3) {
      return;
    }
    corners_.insert(corners_.end(), corners.begin(), corners.end());
    polygon_ends_.push_back(corners_.size());
  }
  void add_triangle(index_t a, index_t b, index_t c) {
    corners_.insert(corners_.end(), {a, b, c});
    polygon_ends_.push_back(corners_.size());
  }
  void reserve_polygons(std::size_t nb_polygons, std::size_t nb_corners) {
    polygon_ends_.reserve(nb_polygons);
    corners_.reserve(nb_corners);
  }

  /// What the reader let pass that a strict reading would refuse.
  std::vector<std::string>& warnings() { return warnings_; }
  const std::vector<std::string>& warnings() const { return warnings_; }

  std::size_t nb_polygons() const { return polygon_ends_.size(); }
  absl::Span<const index_t> polygon(std::size_t polygon) const {
    const std::size_t begin = polygon == 0 ? 0 : polygon_ends_[polygon - 1];
    return absl::MakeConstSpan(corners_.data() + begin,
                               polygon_ends_[polygon] - begin);
  }

 private:
  std::vector<Position> points_;
  std::vector<index_t> corners_;
  std::vector<std::size_t> polygon_ends_;
  std::vector<std::string> warnings_;
};

}  // namespace host
}  // namespace varnel
