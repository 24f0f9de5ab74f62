#pragma once

// The self-intersection rule of is_collapse_edge_valid, in steps, each in a
// file of this folder: the triangles around the merged vertex at the point
// (moved_fan), the fan against itself (fan_proof, else pair by pair), the
// changed triangles against the live ones near them (near_triangles, with
// box_rows). Beneath them the exact pair test (triangle_intersection) and
// the filters ahead of it (plane_filter, orientation_along), the corners
// as the pair test matches them (corner_ids), and the tables the modifier
// keeps for the rule: the index of the live triangles by where they lie
// (triangle_index, in boxes), the shared positions (joined_positions), and
// the registry through which the free function finds them
// (surface_registry). A shortcut may answer only where the pair test would
// answer false: the verification build checks that (shortcut_checks).

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

class JoinedPositions;
class TriangleIndex;

/// True when collapsing edge (v0, v1) onto v0 at `point` makes no two
/// triangles meet that did not meet before: no triangle around the merged
/// vertex may meet another beyond the corners or side they share, neither
/// one of the rest of the surface nor one of its own fan. Corners at a
/// position that `joined` finds shared count as one corner, so parts that
/// touch there only share it. Exact. Asks `index`, the one the surface's
/// modifier keeps (made again when the surface changed outside it), or
/// every live triangle when it is null.
bool adds_no_intersection(const TriangulatedSurface<3>& surface, index_t v0,
                          index_t v1, const Point<3>& point,
                          TriangleIndex* index, const JoinedPositions& joined);

}  // namespace varnel
