#include "surface_checks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "platform/mesh/basic/tarnic_exception.h"

namespace varnel {
namespace checks {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// plain coordinates: the queries below run millions of times and want no
// wrapper in the way
struct V3 {
  double x, y, z;
};

inline V3 operator-(const V3& a, const V3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator+(const V3& a, const V3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator*(const V3& a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline double dot(const V3& a, const V3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

V3 to_v3(const Point<3>& p) { return {p.value(0), p.value(1), p.value(2)}; }
Point<3> to_point(const V3& v) { return Point<3>{{v.x, v.y, v.z}}; }

using TriangleCorners = std::array<V3, 3>;

struct Closest {
  V3 point;
  TriangleRegion region;
};

// closest point on the three sides: the answer for a triangle too thin for
// the region tests to be trusted
Closest closest_on_sides(const V3& p, const TriangleCorners& t) {
  static constexpr std::array<TriangleRegion, 3> kEdges{
      {TriangleRegion::edge01, TriangleRegion::edge12, TriangleRegion::edge20}};
  static constexpr std::array<TriangleRegion, 3> kVertices{
      {TriangleRegion::vertex0, TriangleRegion::vertex1,
       TriangleRegion::vertex2}};
  Closest best{t[0], TriangleRegion::vertex0};
  double best_d2 = kInfinity;
  for (int side = 0; side < 3; ++side) {
    const V3& from = t[side];
    const V3& to = t[(side + 1) % 3];
    const V3 along = to - from;
    const double length2 = dot(along, along);
    const double s =
        length2 > 0 ? std::clamp(dot(p - from, along) / length2, 0., 1.) : 0.;
    Closest candidate{from + along * s, kEdges[side]};
    if (s == 0) {
      candidate = {from, kVertices[side]};
    } else if (s == 1) {
      candidate = {to, kVertices[(side + 1) % 3]};
    }
    const V3 gap = p - candidate.point;
    const double d2 = dot(gap, gap);
    if (d2 < best_d2) {
      best_d2 = d2;
      best = candidate;
    }
  }
  return best;
}

// regions tested in turn as in Ericson, Real-Time Collision Detection 5.1.5
Closest closest_on_triangle(const V3& p, const TriangleCorners& t) {
  const V3& a = t[0];
  const V3& b = t[1];
  const V3& c = t[2];
  const V3 ab = b - a;
  const V3 ac = c - a;
  const V3 ap = p - a;
  const double d1 = dot(ab, ap);
  const double d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) {
    return {a, TriangleRegion::vertex0};
  }
  const V3 bp = p - b;
  const double d3 = dot(ab, bp);
  const double d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) {
    return {b, TriangleRegion::vertex1};
  }
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    return {a + ab * (d1 / (d1 - d3)), TriangleRegion::edge01};
  }
  const V3 cp = p - c;
  const double d5 = dot(ab, cp);
  const double d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) {
    return {c, TriangleRegion::vertex2};
  }
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    return {a + ac * (d2 / (d2 - d6)), TriangleRegion::edge20};
  }
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return {b + (c - b) * w, TriangleRegion::edge12};
  }
  const double sum = va + vb + vc;
  if (!(va >= 0 && vb >= 0 && vc >= 0 && sum > 0)) {
    return closest_on_sides(p, t);
  }
  return {a + ab * (vb / sum) + ac * (vc / sum), TriangleRegion::face};
}

double distance2_to_triangle(const V3& p, const TriangleCorners& t) {
  const V3 gap = p - closest_on_triangle(p, t).point;
  return dot(gap, gap);
}

struct Box {
  V3 lo{kInfinity, kInfinity, kInfinity};
  V3 hi{-kInfinity, -kInfinity, -kInfinity};

  void add(const V3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  void add(const Box& other) {
    add(other.lo);
    add(other.hi);
  }
  double distance2(const V3& p) const {
    const double dx = std::max({lo.x - p.x, 0., p.x - hi.x});
    const double dy = std::max({lo.y - p.y, 0., p.y - hi.y});
    const double dz = std::max({lo.z - p.z, 0., p.z - hi.z});
    return dx * dx + dy * dy + dz * dz;
  }
};

// runs `work(chunk, begin, end)` over fixed chunks of [0, nb_items) on a few
// threads; fixed chunks keep every per-chunk result independent of the
// number of threads
template <typename Work>
void for_each_chunk(std::size_t nb_items, std::size_t chunk_size,
                    const Work& work) {
  const std::size_t nb_chunks = (nb_items + chunk_size - 1) / chunk_size;
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t chunk = next++; chunk < nb_chunks; chunk = next++) {
      const std::size_t begin = chunk * chunk_size;
      work(chunk, begin, std::min(nb_items, begin + chunk_size));
    }
  };
  const std::size_t nb_threads = std::min<std::size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), nb_chunks, 16});
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < nb_threads; ++i) {
    helpers.emplace_back(run);
  }
  run();
  for (auto& helper : helpers) {
    helper.join();
  }
}

constexpr std::size_t kChunkSize = 2048;

TriangleCorners corners(const TriangulatedSurface<3>& surface, index_t t) {
  const auto& v = surface.polygon_vertices(t);
  return {{to_v3(surface.point(v[0])), to_v3(surface.point(v[1])),
           to_v3(surface.point(v[2]))}};
}

// the live triangles passing `keep`, in index order; chunks are tested in
// parallel since `keep` may compute a normal for millions of triangles
template <typename Keep>
std::vector<index_t> select_triangles(const TriangulatedSurface<3>& surface,
                                      const Keep& keep) {
  constexpr std::size_t kSelectChunk = 1 << 16;
  const index_t nb_polygons = surface.nb_polygons();
  std::vector<std::vector<index_t>> pieces((nb_polygons + kSelectChunk - 1) /
                                           kSelectChunk);
  for_each_chunk(nb_polygons, kSelectChunk,
                 [&](std::size_t chunk, std::size_t begin, std::size_t end) {
                   for (auto t = index_t(begin); t < end; ++t) {
                     if (!surface.is_polygon_removed(t) && keep(t)) {
                       pieces[chunk].push_back(t);
                     }
                   }
                 });
  std::vector<index_t> selected;
  selected.reserve(surface.nb_active_polygons());
  for (const auto& piece : pieces) {
    selected.insert(selected.end(), piece.begin(), piece.end());
  }
  return selected;
}

// bounding-volume hierarchy over triangles, split at the median centroid
// along the longest axis: robust to the very uneven triangle sizes of
// simplified surfaces, where a uniform grid would replicate large triangles
class TriangleTree {
 public:
  struct Hit {
    double distance2 = kInfinity;
    index_t triangle = NO_ID;  // in the surface
  };

  // over the listed triangles of the surface
  TriangleTree(const TriangulatedSurface<3>& surface,
               const std::vector<index_t>& triangles) {
    const auto nb_triangles = static_cast<index_t>(triangles.size());
    if (nb_triangles == 0) {
      return;
    }
    std::vector<Item> items(nb_triangles);
    for_each_chunk(
        nb_triangles, kCopyChunk,
        [&](std::size_t, std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i) {
            const TriangleCorners c = corners(surface, triangles[i]);
            const V3 centroid = (c[0] + c[1] + c[2]) * (1. / 3.);
            items[i] = {{{centroid.x, centroid.y, centroid.z}}, triangles[i]};
          }
        });
    nodes_.reserve(nb_triangles);
    int nb_parallel_levels = 0;
    while (nb_parallel_levels < 4 &&
           (2u << nb_parallel_levels) <= std::thread::hardware_concurrency()) {
      ++nb_parallel_levels;
    }
    build(items.begin(), items.end(), items.begin(), surface, nodes_,
          nb_parallel_levels);
    triangles_.resize(nb_triangles);
    ids_.resize(nb_triangles);
    for_each_chunk(nb_triangles, kCopyChunk,
                   [&](std::size_t, std::size_t begin, std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       triangles_[i] = corners(surface, items[i].id);
                       ids_[i] = items[i].id;
                     }
                   });
  }

  bool empty() const { return nodes_.empty(); }

  // `hint` is a leaf-order slot from the previous query nearby: its
  // distance starts the bound, so that most of the tree is pruned at once
  Hit closest(const V3& p, index_t& hint) const {
    Hit best;
    index_t best_slot = NO_ID;
    if (hint != NO_ID) {
      best.distance2 = distance2_to_triangle(p, triangles_[hint]);
      best_slot = hint;
    }
    struct Pending {
      index_t node;
      double distance2;
    };
    // median splits keep the depth under 32 for any index_t count
    std::array<Pending, 64> stack;
    int size = 0;
    stack[size++] = {0, nodes_[0].box.distance2(p)};
    while (size > 0) {
      const Pending pending = stack[--size];
      if (!(pending.distance2 < best.distance2)) {
        continue;
      }
      const Node& node = nodes_[pending.node];
      if (node.count > 0) {
        for (index_t slot = node.first; slot < node.first + node.count;
             ++slot) {
          const double d2 = distance2_to_triangle(p, triangles_[slot]);
          if (d2 < best.distance2) {
            best.distance2 = d2;
            best_slot = slot;
          }
        }
        continue;
      }
      Pending near{pending.node + 1, nodes_[pending.node + 1].box.distance2(p)};
      Pending far{node.first, nodes_[node.first].box.distance2(p)};
      if (far.distance2 < near.distance2) {
        std::swap(near, far);
      }
      // nearer child on top, so it is searched first
      if (far.distance2 < best.distance2) {
        stack[size++] = far;
      }
      if (near.distance2 < best.distance2) {
        stack[size++] = near;
      }
    }
    hint = best_slot;
    best.triangle = best_slot == NO_ID ? NO_ID : ids_[best_slot];
    return best;
  }

 private:
  static constexpr index_t kLeafSize = 4;

  // a leaf has count > 0 and holds slots [first, first + count); an inner
  // node's children are the next node and node `first`
  struct Node {
    Box box;
    index_t first = 0;
    index_t count = 0;
  };

  // centroids travel with their ids: the median splits then sweep memory
  // in order instead of jumping through an index list
  struct Item {
    std::array<double, 3> centroid;
    index_t id;
  };
  using ItemIterator = std::vector<Item>::iterator;

  // builds the subtree of [begin, end) into `nodes`; its leaf slots start
  // at the offset of `begin` from `origin`, boxes are merged bottom-up.
  // the first `nb_parallel_levels` splits of a large range build their
  // halves on two threads
  static index_t build(ItemIterator begin, ItemIterator end,
                       ItemIterator origin,
                       const TriangulatedSurface<3>& surface,
                       std::vector<Node>& nodes, int nb_parallel_levels) {
    const auto index = static_cast<index_t>(nodes.size());
    nodes.emplace_back();
    const auto count = static_cast<index_t>(end - begin);
    if (count <= kLeafSize) {
      Box box;
      for (auto item = begin; item != end; ++item) {
        for (const V3& corner : corners(surface, item->id)) {
          box.add(corner);
        }
      }
      nodes[index] = {box, static_cast<index_t>(begin - origin), count};
      return index;
    }
    std::array<double, 3> lo = begin->centroid;
    std::array<double, 3> hi = begin->centroid;
    for (auto item = begin; item != end; ++item) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], item->centroid[a]);
        hi[a] = std::max(hi[a], item->centroid[a]);
      }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a) {
      axis = hi[a] - lo[a] > hi[axis] - lo[axis] ? a : axis;
    }
    const auto middle = begin + count / 2;
    std::nth_element(begin, middle, end, [axis](const Item& l, const Item& r) {
      return l.centroid[axis] < r.centroid[axis];
    });
    index_t right = 0;
    if (nb_parallel_levels > 0 && count >= kParallelCount) {
      std::vector<Node> left_nodes;
      std::vector<Node> right_nodes;
      left_nodes.reserve(count / 2 + 1);
      right_nodes.reserve(count / 2 + 1);
      std::thread helper([&] {
        build(begin, middle, origin, surface, left_nodes,
              nb_parallel_levels - 1);
      });
      build(middle, end, origin, surface, right_nodes, nb_parallel_levels - 1);
      helper.join();
      append(left_nodes, nodes);
      right = append(right_nodes, nodes);
    } else {
      build(begin, middle, origin, surface, nodes, 0);
      right = build(middle, end, origin, surface, nodes, 0);
    }
    Box box = nodes[index + 1].box;
    box.add(nodes[right].box);
    nodes[index].box = box;
    nodes[index].first = right;
    return index;
  }

  // appends a subtree built on its own, shifting its links to inner nodes;
  // answers the index of its root
  static index_t append(const std::vector<Node>& subtree,
                        std::vector<Node>& nodes) {
    const auto offset = static_cast<index_t>(nodes.size());
    for (Node node : subtree) {
      node.first += node.count == 0 ? offset : 0;
      nodes.push_back(node);
    }
    return offset;
  }

  static constexpr index_t kParallelCount = 1 << 16;
  static constexpr std::size_t kCopyChunk = 1 << 16;

  std::vector<Node> nodes_;
  std::vector<TriangleCorners> triangles_;  // in leaf order
  std::vector<index_t> ids_;                // leaf order to the surface's
};

// a double in [0, 1) from the top 53 bits: unlike the standard
// distributions, the same on every standard library
double unit_random(std::mt19937_64& random) {
  return double(random() >> 11) * (1. / 9007199254740992.);
}

std::vector<V3> sample_points(const TriangulatedSurface<3>& surface,
                              index_t nb_area_samples) {
  std::vector<V3> samples;
  samples.reserve(surface.nb_active_vertices() + std::size_t(nb_area_samples));
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      samples.push_back(to_v3(surface.point(v)));
    }
  }
  std::vector<double> cumulative;
  std::vector<index_t> triangles;
  double total = 0;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (!surface.is_polygon_removed(t)) {
      total += surface.triangle(t).area();
      cumulative.push_back(total);
      triangles.push_back(t);
    }
  }
  if (nb_area_samples == 0 || !(total > 0)) {
    return samples;
  }
  std::mt19937_64 random(0x5eed5a3b1e5ULL);
  for (index_t k = 0; k < nb_area_samples; ++k) {
    // one sample per stratum of the area keeps the spread even
    const double target = (k + unit_random(random)) / nb_area_samples * total;
    const auto found =
        std::upper_bound(cumulative.begin(), cumulative.end(), target);
    const std::size_t i = std::min<std::size_t>(found - cumulative.begin(),
                                                cumulative.size() - 1);
    const TriangleCorners t = corners(surface, triangles[i]);
    const double r1 = std::sqrt(unit_random(random));
    const double r2 = unit_random(random);
    samples.push_back(t[0] * (1 - r1) + t[1] * (r1 * (1 - r2)) +
                      t[2] * (r1 * r2));
  }
  return samples;
}

// union-find over dense indices; the root of a set is its smallest member
class DisjointSets {
 public:
  explicit DisjointSets(std::size_t size) : parent_(size) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  index_t find(index_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(index_t a, index_t b) {
    a = find(a);
    b = find(b);
    if (a != b) {
      parent_[std::max(a, b)] = std::min(a, b);
    }
  }

 private:
  std::vector<index_t> parent_;
};

}  // namespace

long TopologySummary::genus() const {
  return (2 * long(nb_components) - euler_characteristic -
          long(nb_boundary_loops)) /
         2;
}

bool TopologySummary::is_manifold() const {
  return nb_non_manifold_edges == 0 && nb_non_manifold_vertices == 0;
}

TopologySummary summarize_topology(const TriangulatedSurface<3>& surface) {
  const index_t nb_vertices = surface.nb_vertices();
  const index_t nb_polygons = surface.nb_polygons();
  tarnic_check(std::uint64_t(nb_polygons) * 3 < NO_ID,
               "[summarize_topology] too many triangles: ", nb_polygons);
  TopologySummary summary;
  // a corner is 3 * triangle + local index; side i runs from corner i to
  // corner i + 1
  const auto corner_vertex = [&](index_t corner) {
    return surface.polygon_vertices(corner / 3)[corner % 3];
  };
  const auto next_corner = [](index_t corner) {
    return corner - corner % 3 + (corner % 3 + 1) % 3;
  };

  // sides bucketed by their smaller end, then sorted by the other end
  struct Side {
    index_t other;
    index_t corner;
    bool operator<(const Side& r) const {
      return other != r.other ? other < r.other : corner < r.corner;
    }
  };
  std::vector<index_t> offsets(std::size_t(nb_vertices) + 1, 0);
  std::vector<std::uint8_t> used(nb_vertices, 0);
  for (index_t t = 0; t < nb_polygons; ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    ++summary.nb_triangles;
    const auto& v = surface.polygon_vertices(t);
    for (int i = 0; i < 3; ++i) {
      used[v[i]] = 1;
      ++offsets[std::min(v[i], v[(i + 1) % 3]) + 1];
    }
  }
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  std::vector<Side> sides(offsets.back());
  {
    std::vector<index_t> fill(offsets.begin(), offsets.end() - 1);
    for (index_t t = 0; t < nb_polygons; ++t) {
      if (surface.is_polygon_removed(t)) {
        continue;
      }
      const auto& v = surface.polygon_vertices(t);
      for (index_t i = 0; i < 3; ++i) {
        const index_t a = v[i];
        const index_t b = v[(i + 1) % 3];
        sides[fill[std::min(a, b)]++] = {std::max(a, b), 3 * t + i};
      }
    }
  }

  // corners around one vertex fall into one sector when they are joined
  // through edges with exactly two triangles
  DisjointSets sectors(std::size_t(nb_polygons) * 3);
  std::vector<index_t> border_corners;
  for (index_t v = 0; v < nb_vertices; ++v) {
    const auto first = sides.begin() + offsets[v];
    const auto last = sides.begin() + offsets[v + 1];
    std::sort(first, last);
    for (auto run = first; run != last;) {
      auto run_end = run;
      while (run_end != last && run_end->other == run->other) {
        ++run_end;
      }
      ++summary.nb_edges;
      const auto nb_sides = run_end - run;
      if (nb_sides == 1) {
        border_corners.push_back(run->corner);
      } else if (nb_sides == 2) {
        const index_t c1 = run->corner;
        const index_t c2 = (run + 1)->corner;
        const bool same_way = corner_vertex(c1) == corner_vertex(c2);
        summary.nb_inconsistent_edges += same_way ? 1 : 0;
        sectors.join(c1, same_way ? c2 : next_corner(c2));
        sectors.join(next_corner(c1), same_way ? next_corner(c2) : c2);
      } else {
        // left unjoined, so each vertex of the edge has several sectors
        ++summary.nb_non_manifold_edges;
      }
      run = run_end;
    }
  }

  // a sector is rooted at one of its corners, so roots count sectors
  std::vector<std::uint8_t> nb_sectors(nb_vertices, 0);
  DisjointSets components(nb_vertices);
  index_t nb_used = 0;
  for (index_t t = 0; t < nb_polygons; ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& v = surface.polygon_vertices(t);
    components.join(v[0], v[1]);
    components.join(v[0], v[2]);
    for (index_t i = 0; i < 3; ++i) {
      if (sectors.find(3 * t + i) == 3 * t + i && nb_sectors[v[i]] < 2) {
        ++nb_sectors[v[i]];
      }
    }
  }
  for (index_t v = 0; v < nb_vertices; ++v) {
    if (used[v]) {
      ++nb_used;
      summary.nb_non_manifold_vertices += nb_sectors[v] > 1 ? 1 : 0;
      summary.nb_components += components.find(v) == v ? 1 : 0;
    } else if (!surface.is_vertex_removed(v)) {
      ++summary.nb_isolated_vertices;
    }
  }
  summary.nb_vertices = nb_used + summary.nb_isolated_vertices;
  summary.euler_characteristic =
      long(nb_used) - long(summary.nb_edges) + long(summary.nb_triangles);

  // border edges chain the sectors at their two ends into loops
  for (const index_t corner : border_corners) {
    sectors.join(corner, next_corner(corner));
  }
  std::vector<index_t> loop_roots;
  loop_roots.reserve(border_corners.size());
  for (const index_t corner : border_corners) {
    loop_roots.push_back(sectors.find(corner));
  }
  std::sort(loop_roots.begin(), loop_roots.end());
  summary.nb_boundary_loops = static_cast<index_t>(
      std::unique(loop_roots.begin(), loop_roots.end()) - loop_roots.begin());
  return summary;
}

index_t count_degenerate_triangles(const TriangulatedSurface<3>& surface) {
  index_t count = 0;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (!surface.is_polygon_removed(t) && !surface.triangle(t).normal()) {
      ++count;
    }
  }
  return count;
}

double bounding_box_diagonal(const TriangulatedSurface<3>& surface) {
  Box box;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (!surface.is_vertex_removed(v)) {
      box.add(to_v3(surface.point(v)));
    }
  }
  if (box.lo.x > box.hi.x) {
    return 0;
  }
  const V3 extent = box.hi - box.lo;
  return std::sqrt(dot(extent, extent));
}

DistanceSummary one_sided_distance(const TriangulatedSurface<3>& from,
                                   const TriangulatedSurface<3>& to,
                                   const TriangulatedSurface<3>& reference,
                                   index_t nb_area_samples) {
  const double diagonal = bounding_box_diagonal(reference);
  tarnic_check(diagonal > 0,
               "[one_sided_distance] the reference surface has an empty "
               "bounding box");
  const std::vector<V3> samples = sample_points(from, nb_area_samples);
  if (samples.empty()) {
    return {};
  }
  const TriangleTree tree(to,
                          select_triangles(to, [](index_t) { return true; }));
  if (tree.empty()) {
    return {kInfinity, kInfinity};
  }
  const std::size_t nb_chunks = (samples.size() + kChunkSize - 1) / kChunkSize;
  std::vector<double> chunk_max(nb_chunks, 0.);
  std::vector<double> chunk_sum(nb_chunks, 0.);
  for_each_chunk(samples.size(), kChunkSize,
                 [&](std::size_t chunk, std::size_t begin, std::size_t end) {
                   index_t hint = NO_ID;
                   double max = 0;
                   double sum = 0;
                   for (std::size_t i = begin; i < end; ++i) {
                     const double d =
                         std::sqrt(tree.closest(samples[i], hint).distance2);
                     max = std::max(max, d);
                     sum += d;
                   }
                   chunk_max[chunk] = max;
                   chunk_sum[chunk] = sum;
                 });
  // summed in chunk order, so the mean does not depend on thread timing
  DistanceSummary summary;
  double sum = 0;
  for (std::size_t chunk = 0; chunk < nb_chunks; ++chunk) {
    summary.max = std::max(summary.max, chunk_max[chunk]);
    sum += chunk_sum[chunk];
  }
  summary.max /= diagonal;
  summary.mean = sum / double(samples.size()) / diagonal;
  return summary;
}

DistanceSummary symmetric_distance(const TriangulatedSurface<3>& input,
                                   const TriangulatedSurface<3>& output,
                                   index_t nb_area_samples) {
  const DistanceSummary forward =
      one_sided_distance(input, output, input, nb_area_samples);
  const DistanceSummary backward =
      one_sided_distance(output, input, input, nb_area_samples);
  return {std::max(forward.max, backward.max),
          0.5 * (forward.mean + backward.mean)};
}

index_t count_flipped_triangles(const TriangulatedSurface<3>& result,
                                const TriangulatedSurface<3>& reference) {
  const TriangleTree tree(reference,
                          select_triangles(reference, [&](index_t t) {
                            return bool(reference.triangle(t).normal());
                          }));
  if (tree.empty()) {
    return 0;
  }
  const index_t nb_polygons = result.nb_polygons();
  const std::size_t nb_chunks = (nb_polygons + kChunkSize - 1) / kChunkSize;
  std::vector<index_t> chunk_count(nb_chunks, 0);
  for_each_chunk(
      nb_polygons, kChunkSize,
      [&](std::size_t chunk, std::size_t begin, std::size_t end) {
        index_t hint = NO_ID;
        for (auto t = index_t(begin); t < end; ++t) {
          if (result.is_polygon_removed(t)) {
            continue;
          }
          const auto normal = result.triangle(t).normal();
          if (!normal) {
            continue;
          }
          const TriangleCorners c = corners(result, t);
          const V3 centroid = (c[0] + c[1] + c[2]) * (1. / 3.);
          const index_t closest = tree.closest(centroid, hint).triangle;
          if (closest == NO_ID) {
            continue;  // only with coordinates too large to square
          }
          if (normal->dot(*reference.triangle(closest).normal()) < 0) {
            ++chunk_count[chunk];
          }
        }
      });
  return std::accumulate(chunk_count.begin(), chunk_count.end(), index_t(0));
}

ClosestPoint closest_point_on_triangle(const Point<3>& query, const Point<3>& a,
                                       const Point<3>& b, const Point<3>& c) {
  const Closest closest =
      closest_on_triangle(to_v3(query), {{to_v3(a), to_v3(b), to_v3(c)}});
  return {to_point(closest.point), closest.region};
}

}  // namespace checks
}  // namespace varnel
