#include "platform/modifier/self_intersection/triangle_index.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnel {
namespace {

// cell numbers up to this stay exact in a double, with room for the one
// cell a box's rounding may shift
constexpr double kMaxCellNumber = 0x1p50;
// cells are at least this times a box's coordinates: their numbers stay
// below 2^40
constexpr double kSmallestCell = 0x1p-40;
// a triangle's extent is raised by this share before its level is chosen
constexpr double kLevelMargin = 0x1p-12;

}  // namespace

void TriangleIndex::clear() {
  levels_ = {};
  blocks_ = {};
  free_blocks_ = {};
  cells_ = {};
  free_cells_ = {};
  places_ = {};
  far_ = {};
  first_level_ = kNotIn;
  last_block_ = kNone;
  forget();
}

void TriangleIndex::rebuild(const SurfaceMesh<3>& surface) {
  clear();
  const index_t nb_triangles = surface.nb_polygons();
  places_.resize(nb_triangles);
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
  base_size_ = mean > 0. && std::isfinite(mean) ? mean : 1.;
  // where each triangle goes first, then each cell's storage at its size,
  // then the entries: no room is left over
  std::vector<index_t> sizes;
  for (index_t t = 0; t < nb_triangles; ++t) {
    Box box;
    index_t level_index;
    Cell cell;
    if (surface.is_polygon_removed(t) ||
        !locate(surface, t, box, level_index, cell)) {
      continue;
    }
    if (level_index == kFar) {
      places_[t] = {kFar, static_cast<index_t>(far_.size())};
      far_.push_back({box, t});
      continue;
    }
    const index_t in = cell_in(level_index, cell);
    sizes.resize(cells_.size(), 0);
    places_[t] = {in, sizes[in]++};
    ++levels_[level_index].nb_triangles;
  }
  for (std::size_t c = 0; c < cells_.size(); ++c) {
    cells_[c].items.reserve(sizes[c]);
  }
  for (index_t t = 0; t < nb_triangles; ++t) {
    const Place& place = places_[t];
    if (place.cell != kNotIn && place.cell != kFar) {
      const auto& v = surface.polygon_vertices(t);
      const Box box = Box::around(
          {{&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}});
      CellItems& in = cells_[place.cell];
      const Block& block = blocks_[in.block];
      in.items.push_back(entry(box, t, block.level, block.key, in.bit));
    }
  }
  follow(surface);
}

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
    if (!(std::fabs(number) <= kMaxCellNumber)) {
      return false;
    }
    // the floor, exactly: the cast truncates towards zero
    const auto truncated = static_cast<std::int64_t>(number);
    cell[c] = truncated - (static_cast<double>(truncated) > number ? 1 : 0);
  }
  return true;
}

bool TriangleIndex::locate(const SurfaceMesh<3>& surface, index_t triangle,
                           Box& box, index_t& level_index, Cell& cell) {
  const auto& v = surface.polygon_vertices(triangle);
  const std::array<const Point<3>*, 3> corners{
      {&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}};
  if (!corners[0]->is_finite() || !corners[1]->is_finite() ||
      !corners[2]->is_finite()) {
    return false;
  }
  box = Box::around(corners);
  // cells no smaller than a step of the doubles where the box lies, so
  // that their numbers stay well within kMaxCellNumber (a triangle
  // shrunk to a point has no extent)
  double extent = 0.;
  for (int c = 0; c < 3; ++c) {
    extent = std::max({extent, box.max[c] - box.min[c],
                       std::max(std::fabs(box.min[c]), std::fabs(box.max[c])) *
                           kSmallestCell});
  }
  // the base size is the mean extent, so on a regular grid most triangles
  // are just a level's size: raised a little, they go to the cells four
  // times larger, whose queries read fewer cells (a box as wide as its
  // cell reaches into the next one on every axis)
  extent *= 1. + kLevelMargin;
  level_index = level_of(extent);
  first_level_ = std::min(first_level_, level_index);
  if (level_index >= levels_.size()) {
    const std::size_t first_new = levels_.size();
    levels_.resize(level_index + 1);
    for (std::size_t k = first_new; k < levels_.size(); ++k) {
      levels_[k].size = std::ldexp(
          base_size_,
          2 * (static_cast<int>(k) - static_cast<int>(kFinerLevels)));
      levels_[k].inverse = 1. / levels_[k].size;
    }
  }
  Level& level = levels_[level_index];
  // cells of an infinite size have no steps (a box reaching to infinity
  // has an infinite extent)
  if (!std::isfinite(level.size) || !cell_of(box.min, level.inverse, cell)) {
    level_index = kFar;
    return true;
  }
  level.reach = std::max(level.reach, extent);
  return true;
}

void TriangleIndex::insert(const SurfaceMesh<3>& surface, index_t triangle) {
  if (triangle >= places_.size()) {
    places_.resize(surface.nb_polygons());
  }
  Box box;
  index_t level_index;
  Cell cell;
  if (!locate(surface, triangle, box, level_index, cell)) {
    erase(triangle);
    return;
  }
  Place& place = places_[triangle];
  if (level_index == kFar) {
    erase(triangle);
    place = {kFar, static_cast<index_t>(far_.size())};
    far_.push_back({box, triangle});
    return;
  }
  // in the same cell: the entry changes where it is
  if (place.cell != kNotIn && place.cell != kFar) {
    CellItems& in = cells_[place.cell];
    const Block& block = blocks_[in.block];
    if (in.bit == bit_of(cell) && block.level == level_index &&
        CellEqual()(block.key, key_of(cell))) {
      in.items[place.slot] =
          entry(box, triangle, level_index, block.key, in.bit);
      return;
    }
  }
  erase(triangle);
  const index_t in = cell_in(level_index, cell);
  std::vector<Item>& items = cells_[in].items;
  place = {in, static_cast<index_t>(items.size())};
  items.push_back(
      entry(box, triangle, level_index, key_of(cell), bit_of(cell)));
  ++levels_[level_index].nb_triangles;
}

index_t TriangleIndex::block_of(index_t level_index, const Cell& key) {
  // triangles placed one after the other are mostly near each other: the
  // last block, without a lookup
  if (last_block_ != kNone && blocks_[last_block_].level == level_index &&
      CellEqual()(blocks_[last_block_].key, key)) {
    return last_block_;
  }
  const auto found = levels_[level_index].blocks.try_emplace(key, kNone);
  if (found.second) {
    if (free_blocks_.empty()) {
      found.first->second = static_cast<index_t>(blocks_.size());
      blocks_.emplace_back();
    } else {
      found.first->second = free_blocks_.back();
      free_blocks_.pop_back();
    }
    Block& fresh = blocks_[found.first->second];
    fresh.occupied = 0;
    fresh.key = key;
    fresh.level = level_index;
  }
  last_block_ = found.first->second;
  return last_block_;
}

index_t TriangleIndex::cell_in(index_t level_index, const Cell& cell) {
  const index_t block_index = block_of(level_index, key_of(cell));
  Block& block = blocks_[block_index];
  const std::uint8_t bit = bit_of(cell);
  const std::uint64_t mask = std::uint64_t{1} << bit;
  if ((block.occupied & mask) == 0) {
    index_t fresh;
    if (free_cells_.empty()) {
      fresh = static_cast<index_t>(cells_.size());
      cells_.emplace_back();
    } else {
      fresh = free_cells_.back();
      free_cells_.pop_back();
    }
    cells_[fresh].block = block_index;
    cells_[fresh].bit = bit;
    block.cells[bit] = fresh;
    block.occupied |= mask;
  }
  return block.cells[bit];
}

template <typename Entry>
void TriangleIndex::take_out(std::vector<Entry>& items, index_t slot) {
  if (slot + 1 != items.size()) {
    items[slot] = items.back();
    places_[items[slot].triangle].slot = slot;
  }
  items.pop_back();
}

void TriangleIndex::erase(index_t triangle) {
  if (triangle >= places_.size() || places_[triangle].cell == kNotIn) {
    return;
  }
  Place& place = places_[triangle];
  if (place.cell == kFar) {
    take_out(far_, place.slot);
  } else {
    CellItems& cell = cells_[place.cell];
    take_out(cell.items, place.slot);
    if (cell.items.empty()) {
      // freed: storage kept for reuse would hold the peak up
      std::vector<Item>().swap(cell.items);
      free_cells_.push_back(place.cell);
      Block& block = blocks_[cell.block];
      block.occupied &= ~(std::uint64_t{1} << cell.bit);
      if (block.occupied == 0) {
        auto& blocks = levels_[block.level].blocks;
        blocks.erase(block.key);
        // a table keeps its room when emptied, as a level's does when its
        // triangles grow out of it, and a query that takes all its blocks
        // walks all that room: made smaller when an eighth full
        if (blocks.capacity() > 16 && blocks.size() * 8 < blocks.capacity()) {
          blocks.rehash(0);
        }
        free_blocks_.push_back(cell.block);
        if (last_block_ == cell.block) {
          last_block_ = kNone;
        }
      }
    }
    --levels_[blocks_[cell.block].level].nb_triangles;
  }
  place.cell = kNotIn;
}

TriangleIndex::Query::Query(const TriangleIndex& index, const Box& box)
    : index_(index), box_(box) {
  // the keys of every level first, their lookups asked for together
  for (std::size_t k = index.first_level_; k < index.levels_.size(); ++k) {
    const Level& level = index.levels_[k];
    if (level.nb_triangles == 0) {
      continue;
    }
    // a triangle sits at its box's lowest corner, at most `reach` below
    // the query's: the cells from there, not a whole cell more. the bound
    // is raised by more than the roundings of the extents and of the
    // difference, and rounding the product keeps the order, so no such
    // corner falls below `low`
    const double reach = level.reach * (1. + 0x1p-50);
    std::array<double, 3> from;
    for (int c = 0; c < 3; ++c) {
      from[c] = box.min[c] - reach;
      from[c] -= std::fabs(from[c]) * 0x1p-50;
    }
    Cell low;
    Cell high;
    const bool placed = cell_of(from, level.inverse, low) &&
                        cell_of(box.max, level.inverse, high);
    Cell low_block;
    Cell high_block;
    double nb_blocks = 1.;
    for (int c = 0; placed && c < 3; ++c) {
      low_block[c] = low[c] >> 2;
      high_block[c] = high[c] >> 2;
      nb_blocks *= static_cast<double>(high_block[c] - low_block[c] + 1);
    }
    // a block costs a lookup: all the level's blocks when they are fewer
    if (!placed || static_cast<double>(level.blocks.size()) <= nb_blocks) {
      if (!placed) {
        low.fill(std::numeric_limits<std::int64_t>::min() / 8);
        high.fill(std::numeric_limits<std::int64_t>::max() / 8);
      }
      pending_.push_back({&level, low, 0, true, high});
      continue;
    }
    Cell key;
    for (key[0] = low_block[0]; key[0] <= high_block[0]; ++key[0]) {
      for (key[1] = low_block[1]; key[1] <= high_block[1]; ++key[1]) {
        for (key[2] = low_block[2]; key[2] <= high_block[2]; ++key[2]) {
          level.blocks.prefetch(key);
          pending_.push_back(
              {&level, key, cells_covered(key, low, high), false, {}});
        }
      }
    }
  }
}

void TriangleIndex::Query::advance() {
  switch (step_) {
    case Step::kLookups:
      for (const Pending& p : pending_) {
        if (p.all) {
          for (const auto& entry : p.level->blocks) {
            const std::uint64_t covered =
                cells_covered(index_.blocks_[entry.second].key, p.key, p.high);
            if (covered != 0) {
              found_.push_back({entry.second, covered});
            }
          }
          continue;
        }
        const auto it = p.level->blocks.find(p.key);
        if (it != p.level->blocks.end()) {
          prefetch_block(index_.blocks_[it->second], p.covered);
          found_.push_back({it->second, p.covered});
        }
      }
      step_ = Step::kBlocks;
      return;
    case Step::kBlocks:
      for (const Found& f : found_) {
        const Block& block = index_.blocks_[f.block];
        std::uint64_t in = block.occupied & f.covered;
        if (in == 0) {
          continue;
        }
        const std::array<std::int64_t, 6> steps =
            block_steps(box_, index_.levels_[block.level], block.key);
        for (; in != 0; in &= in - 1) {
          const auto bit = static_cast<std::uint8_t>(count_trailing_zeros(in));
          const index_t cell = block.cells[bit];
          prefetch(&index_.cells_[cell]);
          cells_.push_back({cell, cell_steps(steps, bit)});
        }
      }
      step_ = Step::kCells;
      return;
    case Step::kCells:
      for (const Near& near : cells_) {
        const std::vector<Item>& items = index_.cells_[near.cell].items;
        const char* const begin = reinterpret_cast<const char*>(items.data());
        const char* const end = begin + items.size() * sizeof(Item);
        for (const char* line = begin; line < end; line += 64) {
          prefetch(line);
        }
      }
      step_ = Step::kEntries;
      return;
    case Step::kEntries:
      return;
  }
}

}  // namespace varnel
