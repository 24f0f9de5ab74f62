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
  std::vector<std::pair<const SurfaceMesh<3>*, TriangleIndex*>> list;
};

Attachments& attachments() {
  static Attachments* const instance = new Attachments;  // never destroyed
  return *instance;
}

}  // namespace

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
  const auto found = std::find(all.list.begin(), all.list.end(),
                               std::make_pair(&surface, &index));
  if (found != all.list.end()) {
    all.list.erase(found);
  }
}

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
  places_ = {};
  far_ = {};
  following_ = false;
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
  for (index_t t = 0; t < nb_triangles; ++t) {
    if (!surface.is_polygon_removed(t)) {
      insert(surface, t);
    }
  }
  follow(surface);
}

index_t TriangleIndex::level_of(double extent) const {
  // down to kFinerLevels quarterings of the base size, so that small
  // triangles do not crowd a cell; up as far as the extent asks
  index_t level = kFinerLevels;
  double size = base_size_;
  for (; level > 0 && size / 4. >= 2. * extent; size /= 4.) {
    --level;
  }
  for (; size < 2. * extent; size *= 4.) {
    ++level;
  }
  return level;
}

bool TriangleIndex::cell_of(const std::array<double, 3>& point, double inverse,
                            Cell& cell) {
  for (int c = 0; c < 3; ++c) {
    const double number = std::floor(point[c] * inverse);
    if (!(std::fabs(number) <= kMaxCellNumber)) {
      return false;
    }
    cell[c] = static_cast<std::int64_t>(number);
  }
  return true;
}

void TriangleIndex::insert(const SurfaceMesh<3>& surface, index_t triangle) {
  if (triangle >= places_.size()) {
    places_.resize(surface.nb_polygons());
  }
  erase(triangle);
  const auto& v = surface.polygon_vertices(triangle);
  const std::array<const Point<3>*, 3> corners{
      {&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}};
  if (!corners[0]->is_finite() || !corners[1]->is_finite() ||
      !corners[2]->is_finite()) {
    return;
  }
  const Item item{FloatBox::around(Box::around(corners)), triangle, v};
  const Box box = item.box.widened();
  const double extent =
      std::max({box.max[0] - box.min[0], box.max[1] - box.min[1],
                box.max[2] - box.min[2]});
  const index_t level_index = level_of(extent);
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
  Place& place = places_[triangle];
  Level& level = levels_[level_index];
  place.corner = item.box.min;
  Cell cell;
  if (!cell_of(item.box.min, level.inverse, cell)) {
    place.level = kFar;
    place.slot = static_cast<index_t>(far_.size());
    far_.push_back(item);
    return;
  }
  std::vector<Item>& items = level.cells[cell];
  level.reach = std::max(level.reach, extent);
  place.level = level_index;
  place.slot = static_cast<index_t>(items.size());
  items.push_back(item);
  ++level.nb_triangles;
}

void TriangleIndex::erase(index_t triangle) {
  if (triangle >= places_.size() || places_[triangle].level == kNotIn) {
    return;
  }
  Place& place = places_[triangle];
  // the last item takes the slot
  const auto take_out = [&](std::vector<Item>& items) {
    if (place.slot + 1 != items.size()) {
      items[place.slot] = items.back();
      places_[items[place.slot].triangle].slot = place.slot;
    }
    items.pop_back();
  };
  if (place.level == kFar) {
    take_out(far_);
  } else {
    Level& level = levels_[place.level];
    Cell cell;
    cell_of(place.corner, level.inverse, cell);
    const auto found = level.cells.find(cell);
    take_out(found->second);
    if (found->second.empty()) {
      level.cells.erase(found);
    }
    --level.nb_triangles;
  }
  place.level = kNotIn;
}

}  // namespace varnel
