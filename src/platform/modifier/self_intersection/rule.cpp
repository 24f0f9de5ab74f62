#include "platform/modifier/self_intersection/rule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <absl/container/fixed_array.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/mesh/basic/intrinsics.h"
#include "platform/modifier/self_intersection/joined_positions.h"
#include "platform/modifier/self_intersection/triangle_index.h"
#include "platform/modifier/self_intersection/triangle_intersection.h"

#ifdef PLENTH_VERIFY_INTERSECTION_SHORTCUTS
#include <cstdio>
#include <cstdlib>
#define PLENTH_VERIFY(condition)                                       \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "shortcut wrong: %s line %d\n", #condition, \
                   __LINE__);                                          \
      std::abort();                                                    \
    }                                                                  \
  } while (false)
#else
#define PLENTH_VERIFY(condition) static_cast<void>(0)
#endif

namespace varnel {
namespace {

// a triangle around the merged vertex, at its new place
struct MovedTriangle {
  // in the triangle's own order, the merged vertex named v0 at the point
  std::array<index_t, 3> vertices;
  std::array<const Point<3>*, 3> points;
  // the corners after the merged one, in the triangle's turn
  std::array<index_t, 2> far;
  std::array<const Point<3>*, 2> far_points;
  // from the point, so that it keeps its size far from the origin
  FloatBox box;
  index_t polygon;
  // the end it was around, and whether that end leaves its place: a
  // triangle of an end already at the point stays as it was
  index_t end;
  bool changed;

  // for the pair tests
  IndexedTriangle indexed() const {
    return IndexedTriangle(vertices, {{*points[0], *points[1], *points[2]}});
  }
};

using MovedTriangles = absl::InlinedVector<MovedTriangle, 16>;

// the live triangles whose boxes overlap a box: from the index the
// surface's modifier keeps, brought up to date, its lookups started when
// made, taken in steps (docs/edge-collapse.md); without a modifier, all
// of them
class TrianglesNear {
 public:
  TrianglesNear(const TriangulatedSurface<3>& surface, TriangleIndex* index,
                const Box& box)
      : surface_(surface), box_(box) {
    if (index != nullptr) {
      if (!index->follows(surface)) {
        index->rebuild(surface);
      }
      query_.emplace(*index, box);
    }
  }

  // the index's next step (TriangleIndex::Query), for work in between to
  // hide its misses
  void advance() {
    if (query_.has_value()) {
      query_->advance();
    }
  }

  // appends them to `found` (and maybe a few more, as the index finds)
  void find(TriangleIndex::Triangles& found) {
    if (query_.has_value()) {
      query_->find(found);
      return;
    }
    for (index_t t = 0; t < surface_.nb_polygons(); ++t) {
      if (!surface_.is_polygon_removed(t) &&
          triangle_box(surface_, t).overlaps(box_)) {
        found.push_back(t);
      }
    }
  }

 private:
  const TriangulatedSurface<3>& surface_;
  Box box_;
  absl::optional<TriangleIndex::Query> query_;
};

// a changed triangle, as the near triangles are tried against it
struct Changed {
  std::array<index_t, 2> far;
  std::array<const Point<3>*, 2> far_points;
  // its own plane, as IndexedTriangle works it out
  plane_filter::Plane plane;
  // the axis it faces most, and its turn seen along it (0: seen flat)
  int axis;
  int turn;
  const MovedTriangle* moved;
};

// the axis a normal points along most
int main_axis(const std::array<double, 3>& normal) {
  int axis = 0;
  for (int c = 1; c < 3; ++c) {
    if (std::fabs(normal[c]) > std::fabs(normal[axis])) {
      axis = c;
    }
  }
  return axis;
}

// a side of triangle `a` whose line has every corner of `b` strictly on the
// far side from `a`, save the corners of that side that `b` holds too
bool some_side_parts(int axis, const std::array<index_t, 3>& a_ids,
                     const std::array<const Point<3>*, 3>& a, int a_turn,
                     const std::array<index_t, 3>& b_ids,
                     const std::array<const Point<3>*, 3>& b) {
  for (int k = 0; k < 3; ++k) {
    const int next = k == 2 ? 0 : k + 1;
    bool parts = true;
    for (int j = 0; j < 3 && parts; ++j) {
      if (b_ids[j] == a_ids[k] || b_ids[j] == a_ids[next]) {
        continue;
      }
      parts = orientation_along(axis, *a[k], *a[next], *b[j]) == -a_turn;
    }
    if (parts) {
      return true;
    }
  }
  return false;
}

// True when the two triangles, seen along `axis`, lie on the two sides of
// the line through a side of either, meeting it only at the corners they
// share (by index): with both views one to one (a_turn and b_turn not 0,
// neither seen flat) the triangles can meet only where they share those
// corners, at them or along the side they both hold, so the pair test
// answers false. Exact, and it settles pairs in one plane (flat parts of a
// surface), where the plane filters can say nothing.
bool parted_in_view(int axis, const std::array<index_t, 3>& a_ids,
                    const std::array<const Point<3>*, 3>& a, int a_turn,
                    const std::array<index_t, 3>& b_ids,
                    const std::array<const Point<3>*, 3>& b, int b_turn) {
  return a_turn != 0 && b_turn != 0 &&
         (some_side_parts(axis, a_ids, a, a_turn, b_ids, b) ||
          some_side_parts(axis, b_ids, b, b_turn, a_ids, a));
}

// boxes four to a row, each bound in a lane: one box tried against four at
// once without a branch, the answers as bits. empty lanes are NaN, which
// overlaps nothing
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

  void set(std::size_t k, const FloatBox& box) {
    Row& row = rows_[k / 4];
    for (int c = 0; c < 3; ++c) {
      row.min[c][k % 4] = box.min[c];
      row.max[c][k % 4] = box.max[c];
    }
  }

  // the boxes of the 16 rows from `first` (boxes 4 first to 4 first + 63)
  // that overlap `box`, as FloatBox::overlaps answers: box k as bit
  // k - 4 first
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

  std::size_t size() const { return rows_.size(); }

 private:
  struct alignas(16) Row {
    std::array<std::array<float, 4>, 3> min;
    std::array<std::array<float, 4>, 3> max;
  };
  absl::FixedArray<Row, 4> rows_;
};

// the ids by which the pair tests match corners: the vertices' own, when
// no position is shared (most surfaces, and then the code is as it was)
struct OwnCorners {
  static constexpr bool kJoins = false;
  index_t operator()(index_t vertex) const { return vertex; }
};

// or one id for every vertex at a shared position
struct JoinedCorners {
  static constexpr bool kJoins = true;
  index_t operator()(index_t vertex) const { return joined.corner(vertex); }
  const JoinedPositions& joined;
};

// a triangle's corners as `ids` names them; a triangle with two corners
// at one shared position keeps its vertices' own, as the pair tests take
// a triangle's corners to be three
template <typename CornerIds>
std::array<index_t, 3> corner_ids(const std::array<index_t, 3>& vertices,
                                  const CornerIds& ids) {
  const std::array<index_t, 3> named{
      {ids(vertices[0]), ids(vertices[1]), ids(vertices[2])}};
  if (CornerIds::kJoins &&
      (named[0] == named[1] || named[1] == named[2] || named[2] == named[0])) {
    return vertices;
  }
  return named;
}

// a live triangle of the surface as it is
template <typename CornerIds>
IndexedTriangle indexed_triangle(const TriangulatedSurface<3>& surface,
                                 index_t triangle, const CornerIds& ids) {
  const auto& c = surface.polygon_vertices(triangle);
  return IndexedTriangle(
      corner_ids(c, ids),
      {{surface.point(c[0]), surface.point(c[1]), surface.point(c[2])}});
}

// the moved triangle meets the other beyond what they share, and did not
// before the collapse: a pair that already met may go on meeting, so the
// input's intersections stay and none is added (docs/edge-collapse.md)
template <typename CornerIds>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool meets_anew(const TriangulatedSurface<3>& surface, const MovedTriangle& m,
                index_t other, const CornerIds& ids) {
  const IndexedTriangle near = indexed_triangle(surface, other, ids);
  return triangles_meet_beyond_shared(m.indexed(), near) &&
         !triangles_meet_beyond_shared(
             indexed_triangle(surface, m.polygon, ids), near);
}

// larger fans are left to the pair tests
constexpr std::size_t kMaxProvenFan = 64;

// True when no two triangles of the new fan meet beyond the corners and
// sides they share, proven at once. Seen along one axis (that coordinate
// dropped, so the others stay exact), each triangle (p, x, y) of the fan is
// the angle from x to y around p. When all of them turn the same way
// (exact orientations) and the ring of sides (x, y) is one cycle that
// winds once around p, or one chain that winds less than once, these
// angles follow one another without overlapping: two triangles' views
// meet only at p and along a side (p, x) that both hold, so the triangles
// themselves, each seen one to one, meet only there too. None is
// degenerate (each turns strictly) and no two hold the same three corners
// (their sides differ), so every pair of the fan answers false, as the
// pair tests would work out one by one.
bool fan_parts_itself(const MovedTriangles& moved, const Point<3>& point) {
  const std::size_t n = moved.size();
  if (n > kMaxProvenFan) {
    return false;
  }
  // along the axis the fan faces most; any axis would be sound
  std::array<double, 3> normal{{0., 0., 0.}};
  for (const MovedTriangle& m : moved) {
    const plane_filter::Vec side =
        plane_filter::cross(plane_filter::minus(*m.far_points[0], point),
                            plane_filter::minus(*m.far_points[1], point));
    for (int c = 0; c < 3; ++c) {
      normal[c] += side[c];
    }
  }
  const int axis = main_axis(normal);
  if (!(std::fabs(normal[axis]) > 0.)) {
    return false;
  }
  int turn = 0;
  for (const MovedTriangle& m : moved) {
    const int s =
        orientation_along(axis, point, *m.far_points[0], *m.far_points[1]);
    if (s == 0 || (turn != 0 && s != turn)) {
      return false;
    }
    turn = s;
  }
  // each far corner starts one side (x, y) and ends one: the sides make
  // cycles and chains, as many chains as corners that start but end none
  // padded to whole fours with an id no corner has
  std::array<index_t, kMaxProvenFan> from;
  std::array<index_t, kMaxProvenFan> to;
  from.fill(NO_ID);
  to.fill(NO_ID);
  for (std::size_t i = 0; i < n; ++i) {
    from[i] = moved[i].far[0];
    to[i] = moved[i].far[1];
  }
  // every pair without a branch on the answers, which are not
  // foreseeable: four at a time, the matches as bits
  std::size_t nb_chains = 0;
  bool repeated = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t same_from = 0;
    std::uint64_t same_to = 0;
    std::uint64_t ends_one = 0;
#if defined(__SSE2__)
    const __m128i start = _mm_set1_epi32(static_cast<int>(from[i]));
    const __m128i end = _mm_set1_epi32(static_cast<int>(to[i]));
    for (std::size_t j = 0; j < n; j += 4) {
      const __m128i starts =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(&from[j]));
      const __m128i ends =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(&to[j]));
      const auto bits = [](__m128i equal) {
        return static_cast<std::uint64_t>(
            _mm_movemask_ps(_mm_castsi128_ps(equal)));
      };
      same_from |= bits(_mm_cmpeq_epi32(starts, start)) << j;
      same_to |= bits(_mm_cmpeq_epi32(ends, end)) << j;
      ends_one |= bits(_mm_cmpeq_epi32(ends, start));
    }
#else
    for (std::size_t j = 0; j < n; ++j) {
      same_from |= std::uint64_t{from[j] == from[i]} << j;
      same_to |= std::uint64_t{to[j] == to[i]} << j;
      ends_one |= to[j] == from[i];
    }
#endif
    repeated |= ((same_from | same_to) & ~(std::uint64_t{1} << i)) != 0;
    nb_chains += ends_one == 0;
  }
  if (repeated || nb_chains > 1) {
    return false;  // two sides from one corner or into one, or two chains
  }
  // the two coordinates seen, in the order that makes the turns positive
  int first = axis == 2 ? 0 : axis + 1;
  int second = first == 2 ? 0 : first + 1;
  if (turn < 0) {
    std::swap(first, second);  // a mirror: every turn changes sign
  }
  // how many angles hold a ray from p: an angle from x to y, turning
  // positively by less than a half turn, holds the ray along +first when
  // x is at or below p in `second` and y above it, which compares
  // coordinates only. The count is how many times the ring winds around p
  const auto windings = [&](int across, bool rising) {
    const double at = point.value(across);
    std::size_t count = 0;
    for (const MovedTriangle& m : moved) {
      const double x = m.far_points[0]->value(across);
      const double y = m.far_points[1]->value(across);
      count += rising ? (x <= at && y > at) : (x >= at && y < at);
    }
    return count;
  };
  if (nb_chains == 0) {
    return windings(second, true) == 1;  // one cycle, once around
  }
  // one chain, and no cycle: some ray that no angle holds. -first is held
  // by falling in `second`, +second by falling in `first`, -second by
  // rising
  return windings(second, true) == 0 || windings(second, false) == 0 ||
         windings(first, false) == 0 || windings(first, true) == 0;
}

// adds_no_intersection with corners matched by `ids`
template <typename CornerIds>
bool adds_none(const TriangulatedSurface<3>& surface, index_t v0, index_t v1,
               const Point<3>& point, TriangleIndex* index,
               const CornerIds& ids) {
  // the merged vertex's id: with shared positions, that of the end whose
  // place it takes, which may be shared
  index_t merged = v0;
  if (CornerIds::kJoins) {
    merged = surface.point(v0) != point && surface.point(v1) == point ? ids(v1)
                                                                      : ids(v0);
  }
  MovedTriangles moved;
  const bool point_is_finite = point.is_finite();
  // around the triangles that change: an unchanged one meets nothing new
  Box fan_box{point.values(), point.values()};
  // the changed triangles first, then those of an end already at the point
  for (const bool changed : {true, false}) {
    for (const index_t end : {v0, v1}) {
      if ((surface.point(end) == point) == changed) {
        continue;
      }
      const index_t other_end = end == v0 ? v1 : v0;
      for (const auto& corner : surface.polygons_around_vertex(end)) {
        const auto& corners = surface.polygon_vertices(corner.polygon_id);
        // which triangles go is not foreseeable: no branch a corner
        if ((corners[0] == other_end) | (corners[1] == other_end) |
            (corners[2] == other_end)) {
          continue;  // removed by the collapse
        }
        MovedTriangle m;
        // one id names the merged vertex, so shared corners match by id
        m.vertices = corner_ids(corners, ids);
        m.vertices[corner.vertex_id] = merged;
        if (CornerIds::kJoins &&
            (m.vertices[0] == m.vertices[1] || m.vertices[1] == m.vertices[2] ||
             m.vertices[2] == m.vertices[0])) {
          // two corners at one position after all: the vertices' own
          m.vertices = corners;
          m.vertices[corner.vertex_id] = v0;
        }
        for (int c = 0; c < 3; ++c) {
          m.points[c] = &surface.point(corners[c]);
        }
        m.points[corner.vertex_id] = &point;
        for (int k = 0; k < 2; ++k) {
          const int c = (corner.vertex_id + 1 + k) % 3;
          m.far[k] = m.vertices[c];
          m.far_points[k] = m.points[c];
        }
        if (!point_is_finite || !m.far_points[0]->is_finite() ||
            !m.far_points[1]->is_finite()) {
          return false;
        }
        m.polygon = corner.polygon_id;
        m.end = end;
        m.changed = changed;
        if (changed) {
          const Box box = Box::around(m.points);
          fan_box.add(box);
          m.box = FloatBox::around(box, point.values());
        }
        moved.push_back(m);
      }
    }
  }
  std::size_t nb_changed = 0;
  while (nb_changed < moved.size() && moved[nb_changed].changed) {
    ++nb_changed;
  }
  // the index's lookups begin here, to arrive while the fan is proven
  absl::optional<TrianglesNear> near_fan;
  if (nb_changed != 0) {
    near_fan.emplace(surface, index, fan_box);
  }
#ifdef PLENTH_VERIFY_INTERSECTION_SHORTCUTS
  if (moved.size() > 1 && fan_parts_itself(moved, point)) {
    for (std::size_t i = 0; i < moved.size(); ++i) {
      for (std::size_t j = i + 1; j < moved.size(); ++j) {
        PLENTH_VERIFY(!triangles_meet_beyond_shared(moved[i].indexed(),
                                                    moved[j].indexed()));
      }
    }
  }
#endif
  if (moved.size() > 1 && !fan_parts_itself(moved, point)) {
    std::vector<IndexedTriangle> indexed;
    indexed.reserve(moved.size());
    for (const MovedTriangle& m : moved) {
      indexed.push_back(m.indexed());
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
      for (std::size_t j = i + 1; j < moved.size(); ++j) {
        // two unchanged triangles of one end: the same pair as before, with
        // that end renamed in both
        if (!moved[i].changed && !moved[j].changed &&
            moved[i].end == moved[j].end) {
          continue;
        }
        if (triangles_meet_beyond_shared(indexed[i], indexed[j]) &&
            !triangles_meet_beyond_shared(
                indexed_triangle(surface, moved[i].polygon, ids),
                indexed_triangle(surface, moved[j].polygon, ids))) {
          return false;
        }
      }
    }
  }
  if (nb_changed == 0) {
    return true;
  }
  near_fan->advance();
  // the changed triangles side by side, for the loop over the near ones
  absl::FixedArray<Changed, 16> changed(nb_changed);
  BoxRows boxes(nb_changed);
  for (std::size_t k = 0; k < nb_changed; ++k) {
    const MovedTriangle& m = moved[k];
    const plane_filter::Plane plane =
        plane_filter::plane_through(*m.points[0], *m.points[1], *m.points[2]);
    const int axis = main_axis(plane.normal);
    changed[k] = {
        m.far,
        m.far_points,
        plane,
        axis,
        orientation_along(axis, *m.points[0], *m.points[1], *m.points[2]),
        &m};
    boxes.set(k, m.box);
  }
  near_fan->advance();
  // the near triangles past the two fans (moved or removed): their
  // corners asked for as the index hands them out, then their points as
  // the corners come. most lie in memory that the collapse has not touched
  TriangleIndex::Triangles found;
  near_fan->find(found);
  for (const index_t triangle : found) {
    prefetch(&surface.polygon_vertices(triangle));
  }
  struct NearTriangle {
    index_t triangle;
    std::array<index_t, 3> corners;
  };
  absl::InlinedVector<NearTriangle, 48> near_triangles;
  for (const index_t triangle : found) {
    const std::array<index_t, 3>& corners = surface.polygon_vertices(triangle);
    // most near triangles are the two fans, and which ones is not
    // foreseeable: tested without a branch each
    if ((corners[0] == v0) | (corners[1] == v0) | (corners[2] == v0) |
        (corners[0] == v1) | (corners[1] == v1) | (corners[2] == v1)) {
      continue;
    }
    for (const index_t corner : corners) {
      prefetch(&surface.point(corner));
    }
    near_triangles.push_back({triangle, corners});
  }
  // true when the moved triangles meet the near one anew
  const auto meets_near = [&](index_t triangle,
                              const std::array<index_t, 3>& corners) {
    // the corners as the pair tests match them
    const std::array<index_t, 3> near_ids = corner_ids(corners, ids);
    const auto holds = [&near_ids](index_t v) {
      return (near_ids[0] == v) | (near_ids[1] == v) | (near_ids[2] == v);
    };
    const Point<3>& origin = surface.point(corners[0]);
    const Point<3>& second = surface.point(corners[1]);
    const Point<3>& third = surface.point(corners[2]);
    // its box from the point, as the changed triangles' are
    const FloatBox box = FloatBox::around(
        Box::around({{&origin, &second, &third}}), point.values());
    // the changed triangles it comes near, as bits, 64 at a time
    for (std::size_t row = 0; row < boxes.size(); row += 16) {
      const std::size_t first = 4 * row;
      std::uint64_t near = boxes.overlapping(box, row);
      if (near == 0) {
        continue;
      }
      // its plane, once a changed triangle is near (an unchanged one
      // against one that holds neither end: the pair as it was), and
      // the side of the merged vertex
      const plane_filter::Plane plane =
          plane_filter::plane_through(origin, second, third);
      const int point_side =
          plane_filter::side(plane.normal, plane.factor, origin, point);
      // the moved triangle's corners that the other does not hold
      // (the merged vertex and maybe far ones) all on one side of the
      // other's plane: the pair test answers false by that plane,
      // worked out there with the same arithmetic
      // (IndexedTriangle::side_of)
      const auto parted_by_near_plane = [&](const Changed& m) {
        bool parted = true;
        for (int f = 0; f < 2; ++f) {
          parted &= holds(m.far[f]) |
                    (plane_filter::side(plane.normal, plane.factor, origin,
                                        *m.far_points[f]) == point_side);
        }
        return parted;
      };
      // or the other's corners that it does not hold on one side of
      // the moved triangle's plane: the pair test's first plane
      const auto parted_by_moved_plane = [&](const Changed& m) {
        int side = 0;
        bool parted = true;
        for (int c = 0; c < 3 && parted; ++c) {
          if (near_ids[c] == m.far[0] || near_ids[c] == m.far[1]) {
            continue;
          }
          const int s = plane_filter::side(m.plane.normal, m.plane.factor,
                                           *m.moved->points[0],
                                           surface.point(corners[c]));
          parted = s != 0 && (side == 0 || s == side);
          side = s;
        }
        return parted;
      };
      // or both seen along the axis the moved one faces, apart
      const auto parted_seen_along_axis = [&](const Changed& m) {
        const std::array<const Point<3>*, 3> near_points{
            {&origin, &second, &third}};
        return parted_in_view(m.axis, m.moved->vertices, m.moved->points,
                              m.turn, near_ids, near_points,
                              orientation_along(m.axis, origin, *near_points[1],
                                                *near_points[2]));
      };
      for (; near != 0; near &= near - 1) {
        const Changed& m = changed[first + count_trailing_zeros(near)];
        // a pair in one plane, as on flat parts of a surface, is left
        // alone by both planes: with the merged vertex on the near
        // triangle's plane, the view first
        const bool parted =
            point_side != 0
                ? parted_by_near_plane(m) || parted_by_moved_plane(m) ||
                      parted_seen_along_axis(m)
                : parted_seen_along_axis(m) || parted_by_moved_plane(m);
        if (parted) {
          PLENTH_VERIFY(!triangles_meet_beyond_shared(
              m.moved->indexed(), indexed_triangle(surface, triangle, ids)));
          continue;
        }
        if (meets_anew(surface, *m.moved, triangle, ids)) {
          return true;
        }
      }
    }
    return false;
  };
  for (const NearTriangle& near : near_triangles) {
    if (meets_near(near.triangle, near.corners)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool adds_no_intersection(const TriangulatedSurface<3>& surface, index_t v0,
                          index_t v1, const Point<3>& point,
                          TriangleIndex* index, const JoinedPositions& joined) {
  if (joined.any()) {
    return adds_none(surface, v0, v1, point, index, JoinedCorners{joined});
  }
  return adds_none(surface, v0, v1, point, index, OwnCorners{});
}

}  // namespace varnel
