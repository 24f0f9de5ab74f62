#include "platform/modifier/self_intersection/joined_positions.h"

#include <array>
#include <cstring>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "platform/mesh/basic/tarnic_exception.h"

namespace varnel {
namespace {

// exact equality of doubles, so -0 and +0 are one position
std::array<double, 3> position_key(const Point<3>& point) {
  return {{point.value(0) + 0., point.value(1) + 0., point.value(2) + 0.}};
}

std::uint64_t position_hash(const std::array<double, 3>& key) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (const double value : key) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    h = (h ^ bits) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  return h;
}

bool counts(const SurfaceMesh<3>& surface, index_t vertex) {
  return !surface.is_vertex_removed(vertex) &&
         !surface.polygons_around_vertex(vertex).empty() &&
         surface.point(vertex).is_finite();
}

}  // namespace

void JoinedPositions::clear() {
  corners_ = {};
  forget();
}

void JoinedPositions::rebuild(const SurfaceMesh<3>& surface) {
  clear();
  const index_t nb_vertices = surface.nb_vertices();
  // hashes first: most surfaces share no position, and then that is all
  absl::flat_hash_set<std::uint64_t> seen;
  absl::flat_hash_set<std::uint64_t> repeated;
  seen.reserve(nb_vertices);
  for (index_t v = 0; v < nb_vertices; ++v) {
    if (counts(surface, v)) {
      const std::uint64_t h = position_hash(position_key(surface.point(v)));
      if (!seen.insert(h).second) {
        repeated.insert(h);
      }
    }
  }
  seen = {};
  if (repeated.empty()) {
    follow(surface);
    return;
  }
  // the vertices behind a repeated hash, by exact position
  struct Group {
    index_t size;
    index_t corner;
  };
  absl::flat_hash_map<std::array<double, 3>, Group> groups;
  for (index_t v = 0; v < nb_vertices; ++v) {
    if (!counts(surface, v)) {
      continue;
    }
    const auto key = position_key(surface.point(v));
    if (repeated.contains(position_hash(key))) {
      ++groups.try_emplace(key, Group{0, NO_ID}).first->second.size;
    }
  }
  // a shared position's corner is an id beyond every vertex, so it names
  // no vertex of its own; given in vertex order, so runs agree
  std::vector<index_t> corners(nb_vertices);
  std::uint64_t next_corner = nb_vertices;
  for (index_t v = 0; v < nb_vertices; ++v) {
    corners[v] = v;
    if (!counts(surface, v)) {
      continue;
    }
    const auto group = groups.find(position_key(surface.point(v)));
    if (group == groups.end() || group->second.size < 2) {
      continue;
    }
    if (group->second.corner == NO_ID) {
      tarnic_check(
          next_corner < NO_ID,
          "[JoinedPositions::rebuild] too many vertices: ", nb_vertices);
      group->second.corner = static_cast<index_t>(next_corner++);
    }
    corners[v] = group->second.corner;
  }
  if (next_corner != nb_vertices) {
    corners_ = std::move(corners);  // else the hashes met, the positions not
  }
  follow(surface);
}

}  // namespace varnel
