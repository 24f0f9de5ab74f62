#include "platform/modifier/collapse_intersection.h"

#include <array>
#include <cstddef>

#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#include "platform/modifier/triangle_index.h"
#include "platform/modifier/triangle_intersection.h"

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
};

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

}  // namespace

bool adds_no_intersection(const TriangulatedSurface<3>& surface, index_t v0,
                          index_t v1, const Point<3>& point) {
  absl::InlinedVector<MovedTriangle, 16> moved;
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
                       corner.polygon_id, end, changed});
    }
  }
  // a pair that already met before the collapse may go on meeting: the
  // input's intersections stay, none is added (docs/edge-collapse.md)
  const auto before = [&](index_t polygon) {
    const auto& c = surface.polygon_vertices(polygon);
    return IndexedTriangle(
        c, {{surface.point(c[0]), surface.point(c[1]), surface.point(c[2])}});
  };
  for (std::size_t i = 0; i < moved.size(); ++i) {
    for (std::size_t j = i + 1; j < moved.size(); ++j) {
      // two unchanged triangles of one end: the same pair as before, with
      // that end renamed in both
      if (!moved[i].changed && !moved[j].changed &&
          moved[i].end == moved[j].end) {
        continue;
      }
      if (triangles_meet_beyond_shared(moved[i].triangle, moved[j].triangle) &&
          !triangles_meet_beyond_shared(before(moved[i].polygon),
                                        before(moved[j].polygon))) {
        return false;
      }
    }
  }
  if (!any_changed) {
    return true;
  }
  bool meets = false;
  for_each_triangle_near(
      surface, fan_box,
      [&](index_t, const std::array<index_t, 3>& corners, const FloatBox& box) {
        if (meets) {
          return;
        }
        if (corners[0] == v0 || corners[1] == v0 || corners[2] == v0 ||
            corners[0] == v1 || corners[1] == v1 || corners[2] == v1) {
          return;  // one of the fans, moved or removed
        }
        // made once, when some moved triangle is near
        absl::optional<IndexedTriangle> other;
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
