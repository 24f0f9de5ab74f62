#pragma once

#include "platform/mesh/geometry/point.h"
#include "platform/modifier/self_intersection/moved_fan.h"

namespace varnel {

/// True when no two triangles of the moved fan around `point` meet beyond
/// the corners and sides they share, proven at once: every pair would
/// answer false to the pair test. False when the proof does not apply
/// (then the pairs are tried one by one: fan_meets_itself_anew).
bool fan_parts_itself(const MovedTriangles& moved, const Point<3>& point);

}  // namespace varnel
