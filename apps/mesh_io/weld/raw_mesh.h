#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <absl/types/span.h>

#include "attributes/vertex_attributes.h"
#include "platform/mesh/basic/common.h"

namespace varnel {
namespace host {

/// Values a file gives the corners of its polygons beside their position:
/// normals, a set of texture coordinates, colours. A corner names an entry
/// of `width` values; corners with the same values weld, others are kept
/// apart.
struct RawChannel {
  /// What the writers call it: "normal", "texcoord", "color"...
  std::string name;
  int width = 0;
  /// Stored as bytes, 0 to 255 (PLY colours): written back so.
  bool bytes = false;
  /// Texture coordinates with v down from the image's top (glTF).
  bool v_from_top = false;
  /// `width` values per entry.
  std::vector<double> values;
  /// The entry of each corner, parallel to the mesh's corners (NO_ID: none,
  /// read as zeros); empty when each point has its entry (entry = point).
  std::vector<index_t> corner_entries;

  std::size_t nb_entries() const { return values.size() / width; }
  index_t entry(std::size_t corner_slot, index_t point) const {
    return corner_entries.empty() ? point : corner_entries[corner_slot];
  }
};

/// A mesh as a reader finds it in a file: positions in file order and
/// polygons of any size over them, before triangulation and welding, with
/// whatever else the file gives its corners and polygons.
class RawMesh {
 public:
  using Position = std::array<double, 3>;

  std::vector<Position>& points() { return points_; }
  const std::vector<Position>& points() const { return points_; }

  /// Adds a polygon over `corners` (indices into points, possibly of points
  /// not read yet). Fewer than three corners is a point or a line: ignored.
  /// Answers whether it was added.
  bool add_polygon(absl::Span<const index_t> corners) {
    if (corners.size() < 3) {
      return false;
    }
    corners_.insert(corners_.end(), corners.begin(), corners.end());
    polygon_ends_.push_back(corners_.size());
    return true;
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
  /// Where the polygon's corners start among all corners.
  std::size_t first_corner(std::size_t polygon) const {
    return polygon == 0 ? 0 : polygon_ends_[polygon - 1];
  }
  absl::Span<const index_t> polygon(std::size_t polygon) const {
    const std::size_t begin = first_corner(polygon);
    return absl::MakeConstSpan(corners_.data() + begin,
                               polygon_ends_[polygon] - begin);
  }

  std::vector<RawChannel>& channels() { return channels_; }
  const std::vector<RawChannel>& channels() const { return channels_; }

  /// The region of each polygon, into regions(); empty when the file names
  /// none.
  std::vector<index_t>& polygon_regions() { return polygon_regions_; }
  const std::vector<index_t>& polygon_regions() const {
    return polygon_regions_;
  }
  std::vector<MeshRegion>& regions() { return regions_; }
  const std::vector<MeshRegion>& regions() const { return regions_; }

  /// What the file's "mtllib" statements name, each with its line.
  std::vector<std::pair<std::string, std::size_t>>& material_libraries() {
    return libraries_;
  }
  /// The materials the regions name, read from the libraries.
  std::vector<MeshMaterial>& materials() { return materials_; }
  const std::vector<MeshMaterial>& materials() const { return materials_; }

 private:
  std::vector<Position> points_;
  std::vector<index_t> corners_;
  std::vector<std::size_t> polygon_ends_;
  std::vector<std::string> warnings_;
  std::vector<RawChannel> channels_;
  std::vector<index_t> polygon_regions_;
  std::vector<MeshRegion> regions_;
  std::vector<std::pair<std::string, std::size_t>> libraries_;
  std::vector<MeshMaterial> materials_;
};

}  // namespace host
}  // namespace varnel
