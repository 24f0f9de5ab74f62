#include "platform/modifier/collapse_intersection.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <absl/container/fixed_array.h>
#include <absl/container/inlined_vector.h>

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
  // in the triangle's own order, the merged vertex named v0 at the point
  std::array<index_t, 3> vertices;
  std::array<const Point<3>*, 3> points;
  // the corners after the merged one, in the triangle's turn
  std::array<index_t, 2> far;
  std::array<const Point<3>*, 2> far_points;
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

// calls visit(triangle, corners, box) for the live triangles whose boxes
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
      visit(t, v, rounded);
    }
  }
}

// a changed triangle, as the near triangles are tried against it
struct Changed {
  FloatBox box;
  std::array<index_t, 2> far;
  std::array<const Point<3>*, 2> far_points;
  // its own plane, as IndexedTriangle works it out
  plane_filter::Plane plane;
  const MovedTriangle* moved;
};

// a live triangle of the surface as it is
IndexedTriangle indexed_triangle(const TriangulatedSurface<3>& surface,
                                 index_t triangle) {
  const auto& c = surface.polygon_vertices(triangle);
  return IndexedTriangle(
      c, {{surface.point(c[0]), surface.point(c[1]), surface.point(c[2])}});
}

// the moved triangle meets the other beyond what they share, and did not
// before the collapse: a pair that already met may go on meeting, so the
// input's intersections stay and none is added (docs/edge-collapse.md)
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool meets_anew(const TriangulatedSurface<3>& surface, const MovedTriangle& m,
                index_t other) {
  const IndexedTriangle near = indexed_triangle(surface, other);
  return triangles_meet_beyond_shared(m.indexed(), near) &&
         !triangles_meet_beyond_shared(indexed_triangle(surface, m.polygon),
                                       near);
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
  int axis = 0;
  for (int c = 1; c < 3; ++c) {
    if (std::fabs(normal[c]) > std::fabs(normal[axis])) {
      axis = c;
    }
  }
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
  std::array<index_t, kMaxProvenFan> from;
  std::array<index_t, kMaxProvenFan> to;
  for (std::size_t i = 0; i < n; ++i) {
    from[i] = moved[i].far[0];
    to[i] = moved[i].far[1];
  }
  std::size_t nb_chains = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (from[j] == from[i] || to[j] == to[i]) {
        return false;  // two sides from one corner, or into one
      }
    }
    bool ends_one = false;
    for (std::size_t j = 0; j < n; ++j) {
      ends_one = ends_one || to[j] == from[i];
    }
    nb_chains += ends_one ? 0 : 1;
  }
  if (nb_chains > 1) {
    return false;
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

}  // namespace

bool adds_no_intersection(const TriangulatedSurface<3>& surface, index_t v0,
                          index_t v1, const Point<3>& point) {
  MovedTriangles moved;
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
        if (corners[0] == other_end || corners[1] == other_end ||
            corners[2] == other_end) {
          continue;  // removed by the collapse
        }
        MovedTriangle m;
        for (int c = 0; c < 3; ++c) {
          const bool merged = c == corner.vertex_id;
          // v0 names the merged vertex, so shared corners match by index
          m.vertices[c] = merged ? v0 : corners[c];
          m.points[c] = merged ? &point : &surface.point(corners[c]);
          if (!m.points[c]->is_finite()) {
            return false;
          }
        }
        for (int k = 0; k < 2; ++k) {
          const int c = (corner.vertex_id + 1 + k) % 3;
          m.far[k] = corners[c];
          m.far_points[k] = m.points[c];
        }
        m.polygon = corner.polygon_id;
        m.end = end;
        m.changed = changed;
        if (changed) {
          const Box box = Box::around(m.points);
          fan_box.add(box);
          m.box = FloatBox::around(box);
        }
        moved.push_back(m);
      }
    }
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
                indexed_triangle(surface, moved[i].polygon),
                indexed_triangle(surface, moved[j].polygon))) {
          return false;
        }
      }
    }
  }
  std::size_t nb_changed = 0;
  while (nb_changed < moved.size() && moved[nb_changed].changed) {
    ++nb_changed;
  }
  if (nb_changed == 0) {
    return true;
  }
  // the changed triangles side by side, for the loop over the near ones
  absl::FixedArray<Changed, 16> changed(nb_changed);
  for (std::size_t k = 0; k < nb_changed; ++k) {
    const MovedTriangle& m = moved[k];
    changed[k] = {
        m.box, m.far, m.far_points,
        plane_filter::plane_through(*m.points[0], *m.points[1], *m.points[2]),
        &m};
  }
  bool meets = false;
  for_each_triangle_near(
      surface, fan_box,
      [&](index_t triangle, const std::array<index_t, 3>& corners,
          const FloatBox& box) {
        if (meets) {
          return;
        }
        if (corners[0] == v0 || corners[1] == v0 || corners[2] == v0 ||
            corners[0] == v1 || corners[1] == v1 || corners[2] == v1) {
          return;  // one of the fans, moved or removed
        }
        // its plane, once a changed triangle is near (an unchanged one
        // against one that holds neither end: the pair as it was), and the
        // side of the merged vertex
        bool planed = false;
        plane_filter::Plane plane;
        const Point<3>* origin = nullptr;
        int point_side = 0;
        for (const Changed& m : changed) {
          if (!m.box.overlaps(box)) {
            continue;
          }
          if (!planed) {
            origin = &surface.point(corners[0]);
            plane = plane_filter::plane_through(
                *origin, surface.point(corners[1]), surface.point(corners[2]));
            point_side =
                plane_filter::side(plane.normal, plane.factor, *origin, point);
            planed = true;
          }
          // the moved triangle's corners that the other does not hold (the
          // merged vertex and maybe far ones) all on one side of the
          // other's plane: the pair test answers false by that plane,
          // worked out there with the same arithmetic
          // (IndexedTriangle::side_of)
          if (point_side != 0) {
            bool parted = true;
            for (int f = 0; f < 2 && parted; ++f) {
              const index_t v = m.far[f];
              parted = v == corners[0] || v == corners[1] || v == corners[2] ||
                       plane_filter::side(plane.normal, plane.factor, *origin,
                                          *m.far_points[f]) == point_side;
            }
            if (parted) {
              PLENTH_VERIFY(!triangles_meet_beyond_shared(
                  m.moved->indexed(), indexed_triangle(surface, triangle)));
              continue;
            }
          }
          // or the other's corners that it does not hold on one side of
          // the moved triangle's plane: the pair test's first plane
          int side = 0;
          bool parted = true;
          for (int c = 0; c < 3 && parted; ++c) {
            if (corners[c] == m.far[0] || corners[c] == m.far[1]) {
              continue;
            }
            const int s = plane_filter::side(m.plane.normal, m.plane.factor,
                                             *m.moved->points[0],
                                             surface.point(corners[c]));
            parted = s != 0 && (side == 0 || s == side);
            side = s;
          }
          if (parted) {
            PLENTH_VERIFY(!triangles_meet_beyond_shared(
                m.moved->indexed(), indexed_triangle(surface, triangle)));
            continue;
          }
          if (meets_anew(surface, *m.moved, triangle)) {
            meets = true;
            return;
          }
        }
      });
  return !meets;
}

}  // namespace varnel
