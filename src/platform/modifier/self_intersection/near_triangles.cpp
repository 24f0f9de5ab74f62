#include "platform/modifier/self_intersection/near_triangles.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include <absl/container/inlined_vector.h>

#include "platform/mesh/basic/intrinsics.h"
#include "platform/modifier/self_intersection/box_rows.h"
#include "platform/modifier/self_intersection/corner_ids.h"
#include "platform/modifier/self_intersection/orientation_along.h"
#include "platform/modifier/self_intersection/shortcut_checks.h"
#include "platform/modifier/self_intersection/triangle_intersection.h"

namespace varnel {
namespace {

// a changed triangle, as the near triangles are tried against it
struct ChangedTriangle {
  explicit ChangedTriangle(const MovedTriangle& m)
      : far(m.far),
        far_points(m.far_points),
        indexed(m.indexed()),
        axis(main_axis(indexed.plane.normal)),
        turn(orientation_along(axis, *m.points[0], *m.points[1], *m.points[2])),
        moved(&m) {}

  std::array<index_t, 2> far;
  std::array<const Point<3>*, 2> far_points;
  // for the pair tests, with its own plane
  IndexedTriangle indexed;
  // the axis it faces most, and its turn seen along it (0: seen flat)
  int axis;
  int turn;
  const MovedTriangle* moved;
};

// the changed triangles side by side, and their boxes in rows
struct ChangedTriangles {
  explicit ChangedTriangles(const MovedFan& fan) : boxes(fan.nb_changed) {
    triangles.reserve(fan.nb_changed);
    for (std::size_t k = 0; k < fan.nb_changed; ++k) {
      triangles.emplace_back(fan.triangles[k]);
      boxes.set(k, fan.triangles[k].box);
    }
  }

  absl::InlinedVector<ChangedTriangle, 16> triangles;
  BoxRows boxes;
};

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

// the shortcuts, tried for every pair whose boxes overlap (inline: folded
// into the loop over the pairs). the changed triangle's corners that the
// near one does not hold (the merged vertex and maybe far ones) all on one
// side of the near one's plane, where the merged vertex is (`point_side`):
// the pair test answers false by that plane, with the same arithmetic
inline bool parted_by_near_plane(const ChangedTriangle& m,
                                 const IndexedTriangle& near, int point_side) {
  const auto& ids = near.vertices;
  bool parted = true;
  for (int f = 0; f < 2; ++f) {
    const index_t v = m.far[f];
    parted &= ((ids[0] == v) | (ids[1] == v) | (ids[2] == v)) |
              (near.side_of(*m.far_points[f]) == point_side);
  }
  return parted;
}

// or the near one's corners that the changed one does not hold on one side
// of the changed one's plane: the pair test's first plane
inline bool parted_by_moved_plane(const ChangedTriangle& m,
                                  const IndexedTriangle& near) {
  int side = 0;
  bool parted = true;
  for (int c = 0; c < 3 && parted; ++c) {
    if (near.vertices[c] == m.far[0] || near.vertices[c] == m.far[1]) {
      continue;
    }
    const int s = m.indexed.side_of(near.points[c]);
    parted = s != 0 && (side == 0 || s == side);
    side = s;
  }
  return parted;
}

// or both seen along the axis the changed one faces, apart
inline bool parted_seen_along_axis(const ChangedTriangle& m,
                                   const IndexedTriangle& near) {
  const std::array<const Point<3>*, 3> near_points{
      {&near.points[0], &near.points[1], &near.points[2]}};
  return parted_in_view(m.axis, m.moved->vertices, m.moved->points, m.turn,
                        near.vertices, near_points,
                        orientation_along(m.axis, near.points[0],
                                          near.points[1], near.points[2]));
}

// the pair test would answer false, by a shortcut. a pair in one plane, as
// on flat parts of a surface, is left alone by both planes: with the
// merged vertex on the near triangle's plane, the view first
inline bool parted(const ChangedTriangle& m, const IndexedTriangle& near,
                   int point_side) {
  return point_side != 0 ? parted_by_near_plane(m, near, point_side) ||
                               parted_by_moved_plane(m, near) ||
                               parted_seen_along_axis(m, near)
                         : parted_seen_along_axis(m, near) ||
                               parted_by_moved_plane(m, near);
}

// the changed triangle meets the near one beyond what they share, and did
// not before the collapse
template <typename CornerIds>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool meets_anew(const TriangulatedSurface<3>& surface,
                const ChangedTriangle& m, const IndexedTriangle& near,
                const CornerIds& ids) {
  return triangles_meet_beyond_shared(m.indexed, near) &&
         !triangles_meet_beyond_shared(
             indexed_triangle(surface, m.moved->polygon, ids), near);
}

// true when a changed triangle meets the near one anew
template <typename CornerIds>
inline bool meets_one_anew(const TriangulatedSurface<3>& surface,
                           const ChangedTriangles& changed,
                           const std::array<index_t, 3>& corners,
                           const Point<3>& point, const CornerIds& ids) {
  const std::array<const Point<3>*, 3> points{{&surface.point(corners[0]),
                                               &surface.point(corners[1]),
                                               &surface.point(corners[2])}};
  // its box from the point, as the changed triangles' are
  const FloatBox box = FloatBox::around(Box::around(points), point.values());
  // the changed triangles it comes near, as bits, 64 at a time
  for (std::size_t row = 0; row < changed.boxes.size(); row += 16) {
    std::uint64_t bits = changed.boxes.overlapping(box, row);
    if (bits == 0) {
      continue;
    }
    // the triangle and its plane, once a changed triangle is near (an
    // unchanged one against one that holds neither end: the pair as it
    // was), and the side of the merged vertex
    const IndexedTriangle near(corner_ids(corners, ids),
                               {{*points[0], *points[1], *points[2]}});
    const int point_side = near.side_of(point);
    for (; bits != 0; bits &= bits - 1) {
      const ChangedTriangle& m =
          changed.triangles[4 * row + count_trailing_zeros(bits)];
      if (parted(m, near, point_side)) {
        if (kCheckShortcuts) {
          check_shortcut(!triangles_meet_beyond_shared(m.indexed, near),
                         "a near triangle parted");
        }
        continue;
      }
      if (meets_anew(surface, m, near, ids)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

NearTriangles::NearTriangles(const TriangulatedSurface<3>& surface,
                             TriangleIndex* index, const Box& fan_box)
    : surface_(surface), box_(fan_box) {
  if (index != nullptr) {
    if (!index->follows(surface)) {
      index->rebuild(surface);
    }
    query_.emplace(*index, fan_box);
  }
}

void NearTriangles::advance() {
  if (query_.has_value()) {
    query_->advance();
  }
}

void NearTriangles::find(TriangleIndex::Triangles& found) {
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

template <typename CornerIds>
bool NearTriangles::meet_changed_anew(const MovedFan& fan, index_t v0,
                                      index_t v1, const Point<3>& point,
                                      const CornerIds& ids) {
  advance();
  const ChangedTriangles changed(fan);
  advance();
  // the near triangles past the two fans: their corners asked for as the
  // index hands them out, then their points as the corners come. most lie
  // in memory that the collapse has not touched
  TriangleIndex::Triangles found;
  find(found);
  for (const index_t triangle : found) {
    prefetch(&surface_.polygon_vertices(triangle));
  }
  // the corners of those past the two fans (moved or removed)
  absl::InlinedVector<std::array<index_t, 3>, 48> candidates;
  for (const index_t triangle : found) {
    const std::array<index_t, 3>& corners = surface_.polygon_vertices(triangle);
    // most near triangles are the two fans, and which ones is not
    // foreseeable: tested without a branch each
    if ((corners[0] == v0) | (corners[1] == v0) | (corners[2] == v0) |
        (corners[0] == v1) | (corners[1] == v1) | (corners[2] == v1)) {
      continue;
    }
    for (const index_t corner : corners) {
      prefetch(&surface_.point(corner));
    }
    candidates.push_back(corners);
  }
  for (const std::array<index_t, 3>& corners : candidates) {
    if (meets_one_anew(surface_, changed, corners, point, ids)) {
      return true;
    }
  }
  return false;
}

template bool NearTriangles::meet_changed_anew(const MovedFan&, index_t,
                                               index_t, const Point<3>&,
                                               const OwnCorners&);
template bool NearTriangles::meet_changed_anew(const MovedFan&, index_t,
                                               index_t, const Point<3>&,
                                               const JoinedCorners&);

}  // namespace varnel
