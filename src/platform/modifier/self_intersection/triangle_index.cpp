#include "platform/modifier/self_intersection/triangle_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <absl/container/flat_hash_map.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/mesh/basic/intrinsics.h"

namespace varnel {

// A triangle sits in the one cell of the level of the smallest cells at
// least its extent, at its box's lowest corner, so a query looks at the
// cells from the level's largest extent below its box to its far corner,
// on each level in use. Cells are grouped four by four by four in blocks,
// the hashed unit: a block keeps which of its cells hold triangles, so a
// query pays one lookup a block and a few bit operations for its cells,
// and cells can be as small as the triangles. A cell keeps its triangles'
// entries side by side, each the triangle and its box in 16-bit steps of
// the cell, so a query reads them in order, four to a cache line, and a
// triangle whose cell does not change is updated where it is.
namespace triangle_index_layout {

// a triangle's box in steps from its cell's lowest corner (a box ends
// within two cells of where it starts: 65536 steps), rounded outwards,
// and the triangle: 16 bytes. a query's misses are these lines
struct alignas(16) Item {
  std::array<std::uint16_t, 6> box;
  index_t triangle;
};

// a far triangle (TriangleIndex::far_), and its box
struct FarItem {
  Box box;
  index_t triangle;
};

// a cell's triangles, and the cell: its block and bit there
struct CellItems {
  std::vector<Item> items;
  index_t block;
  std::uint8_t bit;
};

// 4 x 4 x 4 cells, cell (x, y, z) at bit x + 4 y + 16 z, each a number in
// TriangleIndex::cells_ when in use. the mask and key first, in one line:
// a query reads them before any cell's number
struct Block {
  std::uint64_t occupied{0};
  // the block's coordinates: cell numbers divided by 4
  Cell key;
  index_t level;
  std::array<index_t, 64> cells;
};

// where a triangle is: its cell (kNotIn, kFar) and place there
constexpr index_t kNotIn = NO_ID;
constexpr index_t kFar = NO_ID - 1;
struct Place {
  index_t cell{kNotIn};
  index_t slot{0};
};

// cells are looked up on every test: a multiply-xor mix, not a hash of
// the bytes
struct CellHash {
  std::size_t operator()(const Cell& cell) const {
    std::uint64_t h = static_cast<std::uint64_t>(cell[0]);
    h = (h ^ static_cast<std::uint64_t>(cell[1])) * 0x9e3779b97f4a7c15ULL;
    h = (h ^ static_cast<std::uint64_t>(cell[2])) * 0xff51afd7ed558ccdULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// std::array's == goes through memcmp, a call per probe
struct CellEqual {
  bool operator()(const Cell& a, const Cell& b) const {
    return (a[0] == b[0]) & (a[1] == b[1]) & (a[2] == b[2]);
  }
};

struct Level {
  double size{0.};
  double inverse{0.};
  // the largest extent placed since the last rebuild: no box in the level
  // starts further than this below its end
  double reach{0.};
  index_t nb_triangles{0};
  absl::flat_hash_map<Cell, index_t, CellHash, CellEqual> blocks;
};

}  // namespace triangle_index_layout

namespace {

using namespace triangle_index_layout;

constexpr index_t kNone = NO_ID;
// level kFinerLevels has cells of the base size, level k of the base size
// times 4^(k - kFinerLevels)
constexpr index_t kFinerLevels = 40;
// cell numbers up to this stay exact in a double, with room for the one
// cell a box's rounding may shift
constexpr double kMaxCellNumber = 0x1p50;
// cells are at least this times a box's coordinates: their numbers stay
// below 2^40
constexpr double kSmallestCell = 0x1p-40;
// a triangle's extent is raised by this share before its level is chosen
constexpr double kLevelMargin = 0x1p-12;
constexpr double kCellSteps = TriangleIndex::kCellSteps;

// false when the point is too far out for the level's cell numbers. by the
// inverse of the cell size: a product keeps the order as a quotient does,
// which the queries rely on, and costs less
bool cell_of(const std::array<double, 3>& point, double inverse, Cell& cell) {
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

// the helpers marked inline run on every query or update: the hint lets
// the compiler fold them into their callers
inline Cell key_of(const Cell& cell) {
  return {{cell[0] >> 2, cell[1] >> 2, cell[2] >> 2}};
}

inline std::uint8_t bit_of(const Cell& cell) {
  return static_cast<std::uint8_t>((cell[0] & 3) + 4 * (cell[1] & 3) +
                                   16 * (cell[2] & 3));
}

// the cells x + 4 y + 16 z of a block with `axis`'s coordinate from `low`
// to `high`
inline std::uint64_t cells_between(int axis, std::int64_t low,
                                   std::int64_t high) {
  constexpr std::array<std::uint64_t, 3> kRow{
      {0x1111111111111111ULL, 0x000f000f000f000fULL, 0xffffULL}};
  constexpr std::array<int, 3> kStride{{1, 4, 16}};
  std::uint64_t cells = 0;
  for (std::int64_t c = low; c <= high; ++c) {
    cells |= kRow[axis] << (kStride[axis] * c);
  }
  return cells;
}

// the cells of the block at `key` that a query from cell `low` to cell
// `high` covers, whether in use or not
inline std::uint64_t cells_covered(const Cell& key, const Cell& low,
                                   const Cell& high) {
  std::uint64_t cells = ~std::uint64_t{0};
  for (int c = 0; c < 3; ++c) {
    const std::int64_t origin = key[c] * 4;
    const std::int64_t from = std::max<std::int64_t>(low[c] - origin, 0);
    const std::int64_t to = std::min<std::int64_t>(high[c] - origin, 3);
    cells &= from <= to ? cells_between(c, from, to) : 0;
  }
  return cells;
}

// the bounds min[0..2], max[0..2] in steps of the level's cells from the
// block's lowest corner, held between -1 and 6 cells: entries and queries
// work them out with the same arithmetic, which keeps the order, so steps
// of boxes that overlap overlap
inline std::array<std::int64_t, 6> block_steps(const Box& box,
                                               const Level& level,
                                               const Cell& key) {
  const double scale = level.inverse * kCellSteps;
  constexpr double kLowest = -kCellSteps;
  constexpr double kHighest = 6. * kCellSteps;
  std::array<std::int64_t, 6> steps;
  for (int c = 0; c < 3; ++c) {
    const double origin = static_cast<double>(key[c] * 4) * level.size;
    const std::array<double, 2> bounds{{box.min[c], box.max[c]}};
    for (int k = 0; k < 2; ++k) {
      // held before the cast: a query's box may reach far past the block
      const double step =
          std::min(std::max((bounds[k] - origin) * scale, kLowest), kHighest);
      // the floor, exactly: the cast truncates towards zero
      const auto truncated = static_cast<std::int64_t>(step);
      steps[3 * k + c] =
          truncated - (static_cast<double>(truncated) > step ? 1 : 0);
    }
  }
  return steps;
}

// those steps from cell `bit`'s lowest corner, held in 16 bits
inline std::array<std::uint16_t, 6> cell_steps(
    const std::array<std::int64_t, 6>& steps, std::uint8_t bit) {
  const std::array<std::int64_t, 3> offset{{bit & 3, (bit >> 2) & 3, bit >> 4}};
  std::array<std::uint16_t, 6> held;
  for (int k = 0; k < 6; ++k) {
    const std::int64_t step =
        steps[k] - offset[k % 3] * static_cast<std::int64_t>(kCellSteps);
    held[k] = static_cast<std::uint16_t>(
        std::min<std::int64_t>(std::max<std::int64_t>(step, 0), 0xffff));
  }
  return held;
}

// the entry of the triangle in cell `bit` of the level's block at `key`
inline Item entry(const Box& box, index_t triangle, const Level& level,
                  const Cell& key, std::uint8_t bit) {
  return {cell_steps(block_steps(box, level, key), bit), triangle};
}

// the lines of a block that a query reads: its mask and the numbers of the
// covered cells
inline void prefetch_block(const Block& block, std::uint64_t covered) {
  prefetch(&block.occupied);
  if (covered != 0) {
    const char* from = reinterpret_cast<const char*>(
        &block.cells[count_trailing_zeros(covered)]);
    const char* to = reinterpret_cast<const char*>(
        &block.cells[63 - count_leading_zeros(covered)]);
    for (; from <= to; from += 64) {
      prefetch(from);
    }
    prefetch(to);
  }
}

// appends the triangles of the entries whose boxes overlap `box`, in the
// entries' steps
inline void find_in(const std::vector<Item>& items,
                    const std::array<std::uint16_t, 6>& box,
                    TriangleIndex::Triangles& found) {
#if defined(__SSE2__)
  static_assert(sizeof(Item) == 16, "an entry is one vector");
  // lanes 0 to 2: an entry's min less the box's max, lanes 3 to 5: the
  // box's min less the entry's max, both held at zero from below: all
  // zero when they overlap. the other lanes come out zero either way
  const __m128i high =
      _mm_setr_epi16(static_cast<short>(box[3]), static_cast<short>(box[4]),
                     static_cast<short>(box[5]), -1, -1, -1, -1, -1);
  const __m128i low = _mm_setr_epi16(0, 0, 0, static_cast<short>(box[0]),
                                     static_cast<short>(box[1]),
                                     static_cast<short>(box[2]), 0, 0);
  const __m128i zero = _mm_setzero_si128();
  for (const Item& item : items) {
    const __m128i entry =
        _mm_load_si128(reinterpret_cast<const __m128i*>(&item));
    const __m128i apart =
        _mm_or_si128(_mm_subs_epu16(entry, high), _mm_subs_epu16(low, entry));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(apart, zero)) == 0xffff) {
      found.push_back(item.triangle);
    }
  }
#else
  for (const Item& item : items) {
    bool overlaps = true;
    for (int c = 0; c < 3; ++c) {
      overlaps &= item.box[c] <= box[3 + c] && box[c] <= item.box[3 + c];
    }
    if (overlaps) {
      found.push_back(item.triangle);
    }
  }
#endif
}

}  // namespace

TriangleIndex::TriangleIndex() = default;
TriangleIndex::~TriangleIndex() = default;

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
    const Box box = triangle_box(surface, t);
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
      place_far(t, box);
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
      CellItems& in = cells_[place.cell];
      const Block& block = blocks_[in.block];
      in.items.push_back(entry(triangle_box(surface, t), t,
                               levels_[block.level], block.key, in.bit));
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

bool TriangleIndex::locate(const SurfaceMesh<3>& surface, index_t triangle,
                           Box& box, index_t& level_index, Cell& cell) {
  const std::array<const Point<3>*, 3> corners =
      corner_points(surface, triangle);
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
    place_far(triangle, box);
    return;
  }
  // in the same cell: the entry changes where it is
  if (place.cell != kNotIn && place.cell != kFar) {
    CellItems& in = cells_[place.cell];
    const Block& block = blocks_[in.block];
    if (in.bit == bit_of(cell) && block.level == level_index &&
        CellEqual()(block.key, key_of(cell))) {
      in.items[place.slot] =
          entry(box, triangle, levels_[level_index], block.key, in.bit);
      return;
    }
  }
  erase(triangle);
  const index_t in = cell_in(level_index, cell);
  std::vector<Item>& items = cells_[in].items;
  place = {in, static_cast<index_t>(items.size())};
  items.push_back(
      entry(box, triangle, levels_[level_index], key_of(cell), bit_of(cell)));
  ++levels_[level_index].nb_triangles;
}

void TriangleIndex::place_far(index_t triangle, const Box& box) {
  places_[triangle] = {kFar, static_cast<index_t>(far_.size())};
  far_.push_back({box, triangle});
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

void TriangleIndex::Query::find(Triangles& found) {
  while (step_ != Step::kEntries) {
    advance();
  }
  for (const FarItem& item : index_.far_) {
    if (box_.overlaps(item.box)) {
      found.push_back(item.triangle);
    }
  }
  for (const Near& near : cells_) {
    find_in(index_.cells_[near.cell].items, near.box, found);
  }
}

}  // namespace varnel
