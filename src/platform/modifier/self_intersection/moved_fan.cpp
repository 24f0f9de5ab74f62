#include "platform/modifier/self_intersection/moved_fan.h"

#include <vector>

#include "platform/modifier/self_intersection/corner_ids.h"

namespace varnel {

namespace {

// the triangle at `corner` with its vertex there merged and at the point,
// named `merged` when the merged vertex's corner may be shared
template <typename CornerIds>
inline MovedTriangle moved_triangle(const TriangulatedSurface<3>& surface,
                                    const PolygonVertex& corner, index_t v0,
                                    index_t merged, const Point<3>& point,
                                    const CornerIds& ids) {
  const auto& corners = surface.polygon_vertices(corner.polygon_id);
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
  m.polygon = corner.polygon_id;
  return m;
}

}  // namespace

template <typename CornerIds>
bool gather_moved_fan(const TriangulatedSurface<3>& surface, index_t v0,
                      index_t v1, const Point<3>& point, const CornerIds& ids,
                      MovedFan& fan) {
  // the merged vertex's id: with shared positions, that of the end whose
  // place it takes, which may be shared
  index_t merged = v0;
  if (CornerIds::kJoins) {
    merged = surface.point(v0) != point && surface.point(v1) == point ? ids(v1)
                                                                      : ids(v0);
  }
  const bool point_is_finite = point.is_finite();
  fan.box = Box{point.values(), point.values()};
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
        MovedTriangle m =
            moved_triangle(surface, corner, v0, merged, point, ids);
        if (!point_is_finite || !m.far_points[0]->is_finite() ||
            !m.far_points[1]->is_finite()) {
          return false;
        }
        m.end = end;
        m.changed = changed;
        if (changed) {
          const Box box = Box::around(m.points);
          fan.box.add(box);
          m.box = FloatBox::around(box, point.values());
        }
        fan.triangles.push_back(m);
      }
    }
  }
  while (fan.nb_changed < fan.triangles.size() &&
         fan.triangles[fan.nb_changed].changed) {
    ++fan.nb_changed;
  }
  return true;
}

template <typename CornerIds>
bool fan_meets_itself_anew(const TriangulatedSurface<3>& surface,
                           const MovedFan& fan, const CornerIds& ids) {
  const MovedTriangles& moved = fan.triangles;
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
      // a pair that already met may go on meeting: the input's
      // intersections stay and none is added
      if (triangles_meet_beyond_shared(indexed[i], indexed[j]) &&
          !triangles_meet_beyond_shared(
              indexed_triangle(surface, moved[i].polygon, ids),
              indexed_triangle(surface, moved[j].polygon, ids))) {
        return true;
      }
    }
  }
  return false;
}

template bool gather_moved_fan(const TriangulatedSurface<3>&, index_t, index_t,
                               const Point<3>&, const OwnCorners&, MovedFan&);
template bool gather_moved_fan(const TriangulatedSurface<3>&, index_t, index_t,
                               const Point<3>&, const JoinedCorners&,
                               MovedFan&);
template bool fan_meets_itself_anew(const TriangulatedSurface<3>&,
                                    const MovedFan&, const OwnCorners&);
template bool fan_meets_itself_anew(const TriangulatedSurface<3>&,
                                    const MovedFan&, const JoinedCorners&);

}  // namespace varnel
