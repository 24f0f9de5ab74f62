#pragma once

#include <absl/types/optional.h>

#include "platform/mesh/surface/triangulated_surface.h"
#include "platform/modifier/self_intersection/boxes.h"
#include "platform/modifier/self_intersection/moved_fan.h"
#include "platform/modifier/self_intersection/triangle_index.h"

namespace varnel {

/// The live triangles near a moved fan's changed triangles, tried against
/// them: found through the index the surface's modifier keeps, brought up
/// to date, or among every live triangle when there is none. The index's
/// lookups are taken in steps (TriangleIndex::Query), with work in between
/// to hide their misses.
class NearTriangles {
 public:
  /// Starts the index's lookups around the fan's box (MovedFan::box), so
  /// that they arrive while the fan is tried against itself.
  NearTriangles(const TriangulatedSurface<3>& surface, TriangleIndex* index,
                const Box& fan_box);

  /// True when a changed triangle of the fan of edge (v0, v1) meets a near
  /// triangle beyond the corners and side they share, and did not before
  /// the collapse: a pair that already met may go on meeting, so the
  /// input's intersections stay and none is added. The near triangles of
  /// the two fans are the moved fan's or go. Exact: the shortcuts taken
  /// ahead of the pair test answer only where it would answer false.
  template <typename CornerIds>
  bool meet_changed_anew(const MovedFan& fan, index_t v0, index_t v1,
                         const Point<3>& point, const CornerIds& ids);

 private:
  // the index's next step
  void advance();
  // appends the triangles whose boxes overlap the fan's (and maybe a few
  // more, as the index finds them)
  void find(TriangleIndex::Triangles& found);

  const TriangulatedSurface<3>& surface_;
  Box box_;
  absl::optional<TriangleIndex::Query> query_;
};

}  // namespace varnel
