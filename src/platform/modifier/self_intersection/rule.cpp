#include "platform/modifier/self_intersection/rule.h"

#include <absl/types/optional.h>

#include "platform/modifier/self_intersection/corner_ids.h"
#include "platform/modifier/self_intersection/fan_proof.h"
#include "platform/modifier/self_intersection/joined_positions.h"
#include "platform/modifier/self_intersection/moved_fan.h"
#include "platform/modifier/self_intersection/near_triangles.h"

namespace varnel {
namespace {

// adds_no_intersection with corners matched by `ids`
template <typename CornerIds>
bool adds_none(const TriangulatedSurface<3>& surface, index_t v0, index_t v1,
               const Point<3>& point, TriangleIndex* index,
               const CornerIds& ids) {
  // the triangles around the merged vertex at its new place
  MovedFan fan;
  if (!gather_moved_fan(surface, v0, v1, point, ids, fan)) {
    return false;  // a corner or the point lies nowhere
  }
  // the index's lookups begin here, to arrive while the fan is tried
  // against itself
  absl::optional<NearTriangles> near;
  if (fan.nb_changed != 0) {
    near.emplace(surface, index, fan.box);
  }
  // no two of the fan meet anew: proven at once, or pair by pair
  if (fan.triangles.size() > 1 && !fan_parts_itself(fan.triangles, point) &&
      fan_meets_itself_anew(surface, fan, ids)) {
    return false;
  }
  // nor does a changed one meet the rest of the surface anew: an unchanged
  // one meets nothing new
  return fan.nb_changed == 0 ||
         !near->meet_changed_anew(fan, v0, v1, point, ids);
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
