#include "platform/modifier/collapse_intersection.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#include "platform/modifier/triangle_index.h"
#include "platform/modifier/triangle_intersection.h"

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
  IndexedTriangle triangle;
  FloatBox box;
  index_t polygon;
  // the end it was around, and whether that end leaves its place: a
  // triangle of an end already at the point stays as it was
  index_t end;
  bool changed;
  // the merged vertex's corner
  local_index_t corner;
};

using MovedTriangles = absl::InlinedVector<MovedTriangle, 16>;

// calls visit(triangle, box) for the live triangles whose boxes
// overlap `box`: from the index the surface's modifier keeps, brought up to
// date; without a modifier, from all of them
template <typename Visit>
void for_each_triangle_near(const TriangulatedSurface<3>& surface,
                            const Box& box, const Visit& visit) {
  TriangleIndex* const index = find_surface_index(surface);
  if (index != nullptr) {
    if (!index->follows(surface)) {
      index->rebuild(surface);
    }
    index->for_each_near(box, visit);
    return;
  }
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& v = surface.polygon_vertices(t);
    const Box near = Box::around(
        {{&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}});
    const FloatBox rounded = FloatBox::around(near);
    if (rounded.overlaps(FloatBox::around(box))) {
      visit(t, rounded);
    }
  }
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
// themselves, each seen one to one, meet only there too. The pairs of the
// fan then answer false, which the pair tests would work out one by one.
bool fan_parts_itself(const MovedTriangles& moved, const Point<3>& point) {
  const std::size_t n = moved.size();
  if (n > kMaxProvenFan) {
    return false;
  }
  // along the axis the fan faces most; any axis would be sound
  std::array<double, 3> normal{{0., 0., 0.}};
  for (const MovedTriangle& m : moved) {
    for (int c = 0; c < 3; ++c) {
      normal[c] += m.triangle.plane.normal[c];
    }
  }
  int axis = 0;
  for (int c = 1; c < 3; ++c) {
    if (std::fabs(normal[c]) > std::fabs(normal[axis])) {
      axis = c;
    }
  }
  if (!(std::fabs(normal[axis]) > 0.)) {
    return false;
  }
  // the two coordinates seen, in the order that makes the turns positive
  int first = (axis + 1) % 3;
  int second = (axis + 2) % 3;
  int turn = 0;
  for (const MovedTriangle& m : moved) {
    const auto& points = m.triangle.points;
    const int s = orientation_along(axis, point, points[(m.corner + 1) % 3],
                                    points[(m.corner + 2) % 3]);
    if (s == 0 || (turn != 0 && s != turn)) {
      return false;
    }
    turn = s;
  }
  if (turn < 0) {
    std::swap(first, second);  // a mirror: every turn changes sign
  }
  // each far corner starts one side (x, y) and ends one: the sides make
  // cycles and chains, as many chains as corners that start but end none
  std::size_t nb_chains = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const index_t x = moved[i].triangle.vertices[(moved[i].corner + 1) % 3];
    const index_t y = moved[i].triangle.vertices[(moved[i].corner + 2) % 3];
    bool ends_one = false;
    for (std::size_t j = 0; j < n; ++j) {
      const auto& other = moved[j].triangle.vertices;
      if (j != i && (other[(moved[j].corner + 1) % 3] == x ||
                     other[(moved[j].corner + 2) % 3] == y)) {
        return false;  // two sides from one corner, or into one
      }
      ends_one = ends_one || other[(moved[j].corner + 2) % 3] == x;
    }
    nb_chains += ends_one ? 0 : 1;
  }
  if (nb_chains > 1) {
    return false;
  }
  // how many angles hold the ray from p along +first (sign +1) or -first
  // (-1), or along +second or -second: an angle from x to y, turning
  // positively by less than a half turn, holds the ray along +first when
  // x is at or below p in `second` and y above it, which compares
  // coordinates only. The count is how many times the ring winds around p
  const auto windings = [&](int along, int sign) {
    const int across = along == first ? second : first;
    // +first is crossed by rising in `second`, +second by falling in
    // `first`
    const int rising = (along == first) == (sign > 0) ? 1 : -1;
    const double at = point.value(across);
    std::size_t count = 0;
    for (const MovedTriangle& m : moved) {
      const double x = m.triangle.points[(m.corner + 1) % 3].value(across);
      const double y = m.triangle.points[(m.corner + 2) % 3].value(across);
      count += rising > 0 ? (x <= at && y > at) : (x >= at && y < at);
    }
    return count;
  };
  if (nb_chains == 0) {
    return windings(first, 1) == 1;  // one cycle, once around
  }
  // one chain, and no cycle: some ray that no angle holds
  return windings(first, 1) == 0 || windings(first, -1) == 0 ||
         windings(second, 1) == 0 || windings(second, -1) == 0;
}

}  // namespace

bool adds_no_intersection(const TriangulatedSurface<3>& surface, index_t v0,
                          index_t v1, const Point<3>& point) {
  MovedTriangles moved;
  // around the triangles that change: an unchanged one meets nothing new
  Box fan_box{point.values(), point.values()};
  bool any_changed = false;
  for (const index_t end : {v0, v1}) {
    const index_t other_end = end == v0 ? v1 : v0;
    const bool changed = !(surface.point(end) == point);
    for (const auto& corner : surface.polygons_around_vertex(end)) {
      const auto& corners = surface.polygon_vertices(corner.polygon_id);
      if (corners[0] == other_end || corners[1] == other_end ||
          corners[2] == other_end) {
        continue;  // removed by the collapse
      }
      std::array<index_t, 3> vertices;
      std::array<Point<3>, 3> points;
      for (int c = 0; c < 3; ++c) {
        const bool merged = c == corner.vertex_id;
        // v0 names the merged vertex, so shared corners match by index
        vertices[c] = merged ? v0 : corners[c];
        points[c] = merged ? point : surface.point(corners[c]);
        if (!points[c].is_finite()) {
          return false;
        }
      }
      const Box box = Box::around({{&points[0], &points[1], &points[2]}});
      if (changed) {
        fan_box.add(box);
        any_changed = true;
      }
      moved.push_back({IndexedTriangle(vertices, points), FloatBox::around(box),
                       corner.polygon_id, end, changed, corner.vertex_id});
    }
  }
  // a pair that already met before the collapse may go on meeting: the
  // input's intersections stay, none is added (docs/edge-collapse.md)
  const auto before = [&](index_t polygon) {
    const auto& c = surface.polygon_vertices(polygon);
    return IndexedTriangle(
        c, {{surface.point(c[0]), surface.point(c[1]), surface.point(c[2])}});
  };
#ifdef PLENTH_VERIFY_INTERSECTION_SHORTCUTS
  if (moved.size() > 1 && fan_parts_itself(moved, point)) {
    for (std::size_t i = 0; i < moved.size(); ++i) {
      for (std::size_t j = i + 1; j < moved.size(); ++j) {
        PLENTH_VERIFY(!triangles_meet_beyond_shared(moved[i].triangle,
                                                    moved[j].triangle));
        PLENTH_VERIFY(!triangles_meet_beyond_shared(moved[j].triangle,
                                                    moved[i].triangle));
      }
    }
  }
#endif
  if (moved.size() > 1 && !fan_parts_itself(moved, point)) {
    for (std::size_t i = 0; i < moved.size(); ++i) {
      for (std::size_t j = i + 1; j < moved.size(); ++j) {
        // two unchanged triangles of one end: the same pair as before, with
        // that end renamed in both
        if (!moved[i].changed && !moved[j].changed &&
            moved[i].end == moved[j].end) {
          continue;
        }
        if (triangles_meet_beyond_shared(moved[i].triangle,
                                         moved[j].triangle) &&
            !triangles_meet_beyond_shared(before(moved[i].polygon),
                                          before(moved[j].polygon))) {
          return false;
        }
      }
    }
  }
  if (!any_changed) {
    return true;
  }
  bool meets = false;
  for_each_triangle_near(
      surface, fan_box, [&](index_t triangle, const FloatBox& box) {
        if (meets) {
          return;
        }
        const auto& corners = surface.polygon_vertices(triangle);
        if (corners[0] == v0 || corners[1] == v0 || corners[2] == v0 ||
            corners[0] == v1 || corners[1] == v1 || corners[2] == v1) {
          return;  // one of the fans, moved or removed
        }
        // made once, when some moved triangle is near
        absl::optional<IndexedTriangle> other;
        // the side of the merged vertex of the other's plane, once known
        int point_side = 2;
        for (const MovedTriangle& m : moved) {
          // an unchanged triangle against one that holds neither end: the
          // pair as it was
          if (!m.changed || !m.box.overlaps(box)) {
            continue;
          }
          if (!other) {
            other.emplace(corners,
                          std::array<Point<3>, 3>{{surface.point(corners[0]),
                                                   surface.point(corners[1]),
                                                   surface.point(corners[2])}});
            point_side = other->side_of(point);
          }
          // the other's plane with the moved triangle's corners that it
          // does not hold (the merged vertex and maybe far ones) on one
          // side: the pair test's own filter would answer false
          if (point_side != 0) {
            bool parted = true;
            for (const int c : {(m.corner + 1) % 3, (m.corner + 2) % 3}) {
              const index_t v = m.triangle.vertices[c];
              if (v != corners[0] && v != corners[1] && v != corners[2] &&
                  other->side_of(m.triangle.points[c]) != point_side) {
                parted = false;
                break;
              }
            }
            if (parted) {
              PLENTH_VERIFY(!triangles_meet_beyond_shared(m.triangle, *other));
              continue;
            }
          }
          if (triangles_meet_beyond_shared(m.triangle, *other) &&
              !triangles_meet_beyond_shared(before(m.polygon), *other)) {
            meets = true;
            return;
          }
        }
      });
  return !meets;
}

}  // namespace varnel
