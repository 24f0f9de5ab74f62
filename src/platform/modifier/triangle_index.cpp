/*
 * Sorts a surface's triangles into grid cells, and keeps a process-wide list of which index
 * belongs to which surface. insert() rounds a triangle's box to floats, takes the level from its
 * extent and the cell from its lowest corner, and link() finds or makes the 4 x 4 x 4 block
 * holding that cell. Each occupied cell heads a doubly linked list threaded through items_, which
 * is indexed by triangle; an item's block tells whether it is out, far or in a block. erase()
 * undoes this and recycles empty blocks. Neither insert() nor erase() records the surface's
 * revision, so a caller that updates the index has to call follow() itself; rebuild() does so at
 * its end.
 */
#include "platform/modifier/triangle_index.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace varnel {
namespace {

// cell numbers up to this stay exact in a double, with room for the one
// cell a box's rounding may shift
constexpr double kMaxCellNumber = 0x1p50;

// surfaces and the indexes their modifiers keep, the latest last: a
// handful at a time
struct Attachments {
  std::mutex mutex;
  // Raw pointers, not owned: an index has to be detached before it or its surface goes away.
  std::vector<std::pair<const SurfaceMesh<3>*, TriangleIndex*>> list;
};

Attachments& attachments() {
  // Left alive at exit, so that a static object's destructor can still detach its index.
  static Attachments* const instance = new Attachments;  // never destroyed
  return *instance;
}

}  // namespace

// Searches from the back, so the index attached last wins when a surface has several. The lock
// covers the list, not the index returned.
TriangleIndex* find_surface_index(const SurfaceMesh<3>& surface) {
  Attachments& all = attachments();
  std::lock_guard<std::mutex> lock(all.mutex);
  for (auto it = all.list.rbegin(); it != all.list.rend(); ++it) {
    if (it->first == &surface) {
      return it->second;
    }
  }
  return nullptr;
}

void attach_surface_index(const SurfaceMesh<3>& surface, TriangleIndex& index) {
  Attachments& all = attachments();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.list.emplace_back(&surface, &index);
}

void detach_surface_index(const SurfaceMesh<3>& surface, TriangleIndex& index) {
  Attachments& all = attachments();
  std::lock_guard<std::mutex> lock(all.mutex);
  // Matches both pointers, so another index of the same surface stays attached; a pair that is not
  // listed is ignored.
  const auto found = std::find(all.list.begin(), all.list.end(),
                               std::make_pair(&surface, &index));
  if (found != all.list.end()) {
    all.list.erase(found);
  }
}

// std::min and std::max keep their first argument when a comparison with NaN fails: a NaN in
// corner 0 stays, one in a later corner is dropped. The box therefore cannot tell whether the
// corners are finite.
Box Box::around(const std::array<const Point<3>*, 3>& corners) {
  Box box{corners[0]->values(), corners[0]->values()};
  for (int k = 1; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) {
      box.min[c] = std::min(box.min[c], corners[k]->value(c));
      box.max[c] = std::max(box.max[c], corners[k]->value(c));
    }
  }
  return box;
}

void Box::add(const Box& other) {
  for (int c = 0; c < 3; ++c) {
    min[c] = std::min(min[c], other.min[c]);
    max[c] = std::max(max[c], other.max[c]);
  }
}

void TriangleIndex::clear() {
  levels_ = {};
  blocks_ = {};
  free_blocks_ = {};
  items_ = {};
  far_ = kNone;
  first_level_ = kNotIn;
  last_block_ = kNone;
  following_ = false;
}

// Takes two passes, as level sizes derive from base_size_, which must be settled before the first
// insert().
void TriangleIndex::rebuild(const SurfaceMesh<3>& surface) {
  clear();
  const index_t nb_triangles = surface.nb_polygons();
  items_.resize(nb_triangles, Item{{}, kNone, kNone, kNotIn, 0});
  // the base cell about the size of a triangle
  double sum = 0.;
  index_t nb_sized = 0;
  for (index_t t = 0; t < nb_triangles; ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& v = surface.polygon_vertices(t);
    const Box box = Box::around(
        {{&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}});
    const double extent =
        std::max({box.max[0] - box.min[0], box.max[1] - box.min[1],
                  box.max[2] - box.min[2]});
    if (std::isfinite(extent)) {
      sum += extent;
      ++nb_sized;
    }
  }
  const double mean = nb_sized == 0 ? 0. : sum / nb_sized;
  // The mean is 0 when every triangle is a point, and infinite when the sum overflows. A base of 0
  // would keep level_of() multiplying 0 by 4 without end.
  base_size_ = mean > 0. && std::isfinite(mean) ? mean : 1.;
  for (index_t t = 0; t < nb_triangles; ++t) {
    if (!surface.is_polygon_removed(t)) {
      insert(surface, t);
    }
  }
  follow(surface);
}

// Gives the smallest cell size that is at least the extent, stopping at level 0. With base size 1,
// an extent of 0.1 goes down once to level 39 (size 0.25), and an extent of 5 goes up twice to
// level 42 (size 16).
index_t TriangleIndex::level_of(double extent) const {
  // down to kFinerLevels quarterings of the base size, so that small
  // triangles do not crowd a cell; up as far as the extent asks
  index_t level = kFinerLevels;
  double size = base_size_;
  for (; level > 0 && size / 4. >= extent; size /= 4.) {
    --level;
  }
  for (; size < extent; size *= 4.) {
    ++level;
  }
  return level;
}

bool TriangleIndex::cell_of(const std::array<double, 3>& point, double inverse,
                            Cell& cell) {
  for (int c = 0; c < 3; ++c) {
    const double number = point[c] * inverse;
    // Written as a negated <= so that NaN fails too, before the cast, which is undefined for
    // values an int64 cannot hold.
    if (!(std::fabs(number) <= kMaxCellNumber)) {
      return false;
    }
    // the floor, exactly: the cast truncates towards zero
    const auto truncated = static_cast<std::int64_t>(number);
    // -0.5 truncates to 0, which is above it, so the cell is -1; -2.0 truncates to itself and
    // stays -2.
    cell[c] = truncated - (static_cast<double>(truncated) > number ? 1 : 0);
  }
  return true;
}

void TriangleIndex::insert(const SurfaceMesh<3>& surface, index_t triangle) {
  if (triangle >= items_.size()) {
    items_.resize(surface.nb_polygons(), Item{{}, kNone, kNone, kNotIn, 0});
  }
  const auto& v = surface.polygon_vertices(triangle);
  const std::array<const Point<3>*, 3> corners{
      {&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}};
  // A triangle that was indexed and has now become non-finite must leave its old cell.
  if (!corners[0]->is_finite() || !corners[1]->is_finite() ||
      !corners[2]->is_finite()) {
    erase(triangle);
    return;
  }
  // Level, cell and stored box all come from the same rounded floats, so they agree with each
  // other.
  const FloatBox box = FloatBox::around(Box::around(corners));
  const Box widened = box.widened();
  const double extent = std::max({widened.max[0] - widened.min[0],
                                  widened.max[1] - widened.min[1],
                                  widened.max[2] - widened.min[2]});
  const index_t level_index = level_of(extent);
  first_level_ = std::min(first_level_, level_index);
  if (level_index >= levels_.size()) {
    const std::size_t first_new = levels_.size();
    levels_.resize(level_index + 1);
    for (std::size_t k = first_new; k < levels_.size(); ++k) {
      // Signed, so that levels below kFinerLevels get negative exponents. Level 42 with base size
      // 1 gives 2^4 = 16, the size level_of() reached.
      levels_[k].size = std::ldexp(
          base_size_,
          2 * (static_cast<int>(k) - static_cast<int>(kFinerLevels)));
      levels_[k].inverse = 1. / levels_[k].size;
    }
  }
  Level& level = levels_[level_index];
  Item& item = items_[triangle];
  Cell cell;
  if (!cell_of(box.min, level.inverse, cell)) {
    // Unlinks the triangle first, while its item still holds the old links; the lines below
    // overwrite them.
    erase(triangle);
    item.box = box;
    item.block = kFar;
    item.previous = kNone;
    item.next = far_;
    if (far_ != kNone) {
      items_[far_].previous = triangle;
    }
    far_ = triangle;
    return;
  }
  // Grows here and is not lowered by erase(), so it remains an upper bound after the largest
  // triangle has gone.
  level.reach = std::max(level.reach, extent);
  // The low two bits of each number pick the cell in its block, the rest the block. Cell (5, -1,
  // 2) gives 1 + 4 * 3 + 16 * 2 = 45 in block (1, -1, 0).
  const std::uint8_t bit = static_cast<std::uint8_t>(
      (cell[0] & 3) + 4 * (cell[1] & 3) + 16 * (cell[2] & 3));
  if (item.block != kNotIn && item.block != kFar) {
    Block& block = blocks_[item.block];
    if (block.level == level_index && block.key[0] == cell[0] >> 2 &&
        block.key[1] == cell[1] >> 2 && block.key[2] == cell[2] >> 2) {
      // in the same cell: the box changes where it is; in another cell of
      // the same block, it moves there without a lookup
      item.box = box;
      if (item.cell != bit) {
        // take_out() needs the old item.cell, which put_in() replaces. The block may be empty in
        // between but is kept, and the level's count does not change.
        take_out(triangle, block);
        put_in(triangle, block, bit);
      }
      return;
    }
  }
  erase(triangle);
  item.box = box;
  link(triangle, level_index, cell);
}

// Unlinks from the cell's list only; freeing an emptied block and counting are left to erase(). An
// item without a previous one is the head, so the cell's first moves on, or its bit is cleared
// when the list ends.
void TriangleIndex::take_out(index_t triangle, Block& block) {
  Item& item = items_[triangle];
  if (item.next != kNone) {
    items_[item.next].previous = item.previous;
  }
  if (item.previous != kNone) {
    items_[item.previous].next = item.next;
  } else if (item.next != kNone) {
    block.first[item.cell] = item.next;
  } else {
    block.occupied &= ~(std::uint64_t{1} << item.cell);
  }
}

void TriangleIndex::put_in(index_t triangle, Block& block, std::uint8_t cell) {
  const std::uint64_t mask = std::uint64_t{1} << cell;
  Item& item = items_[triangle];
  item.cell = cell;
  item.previous = kNone;
  // first[cell] means something only while the cell's bit is set; otherwise it may be left over
  // from earlier use.
  item.next = (block.occupied & mask) != 0 ? block.first[cell] : kNone;
  if (item.next != kNone) {
    items_[item.next].previous = triangle;
  }
  block.first[cell] = triangle;
  block.occupied |= mask;
}

// Expects the triangle to be out of any list already, as it overwrites the item's links and raises
// the level's count.
void TriangleIndex::link(index_t triangle, index_t level_index,
                         const Cell& cell) {
  Level& level = levels_[level_index];
  const Cell key{{cell[0] >> 2, cell[1] >> 2, cell[2] >> 2}};
  // triangles placed one after the other are mostly near each other: the
  // last block, without a lookup
  index_t block_index = last_block_;
  // The level is compared as well, since blocks on different levels can have the same key.
  if (block_index == kNone || blocks_[block_index].level != level_index ||
      !CellEqual()(blocks_[block_index].key, key)) {
    const auto found = level.blocks.try_emplace(key, kNone);
    if (found.second) {
      if (free_blocks_.empty()) {
        found.first->second = static_cast<index_t>(blocks_.size());
        blocks_.emplace_back();
      } else {
        found.first->second = free_blocks_.back();
        free_blocks_.pop_back();
      }
      // Taken after emplace_back(), which may move the blocks. Clearing occupied is enough to
      // reset a recycled block.
      Block& fresh = blocks_[found.first->second];
      fresh.occupied = 0;
      fresh.key = key;
      fresh.level = level_index;
    }
    block_index = found.first->second;
    last_block_ = block_index;
  }
  items_[triangle].block = block_index;
  put_in(triangle, blocks_[block_index],
         static_cast<std::uint8_t>((cell[0] & 3) + 4 * (cell[1] & 3) +
                                   16 * (cell[2] & 3)));
  ++level.nb_triangles;
}

void TriangleIndex::erase(index_t triangle) {
  if (triangle >= items_.size() || items_[triangle].block == kNotIn) {
    return;
  }
  Item& item = items_[triangle];
  if (item.block == kFar) {
    if (item.next != kNone) {
      items_[item.next].previous = item.previous;
    }
    if (item.previous != kNone) {
      items_[item.previous].next = item.next;
    } else {
      far_ = item.next;
    }
  } else {
    Block& block = blocks_[item.block];
    take_out(triangle, block);
    Level& level = levels_[block.level];
    --level.nb_triangles;
    if (block.occupied == 0) {
      level.blocks.erase(block.key);
      free_blocks_.push_back(item.block);
      // A freed block keeps its key and level, so link() would otherwise match it here although
      // the level's map no longer holds it.
      if (last_block_ == item.block) {
        last_block_ = kNone;
      }
    }
  }
  item.block = kNotIn;
}

}  // namespace varnel
