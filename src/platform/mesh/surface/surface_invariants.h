#pragma once

#include <string>
#include <vector>

#include "platform/mesh/basic/common.h"
#include "platform/mesh/surface/surface_export.h"
#include "platform/mesh/surface/surface_mesh.h"

namespace varnel {

/// Checks the structure of a surface and describes each broken rule, at most
/// `max_reports` of them (it stops looking then); empty when the surface is
/// sound. The rules:
/// - the active vertex and polygon counts match the removed flags;
/// - every corner of a live polygon is a live vertex, and no live polygon
///   repeats a corner;
/// - the fans agree with the polygons both ways: each live corner is listed
///   exactly once in its vertex's fan, fans list only live polygons at the
///   right corner, and removed vertices have empty fans;
/// - when the edges are enabled: each side of a live polygon is a live edge
///   whose ends are the side's vertices, smaller index first; no two live
///   edges join the same pair; every live edge has a live polygon;
/// - the vertex attribute manager and every attribute in it hold one value
///   per vertex slot.
/// Reads the surface through its public queries only and never fails on a
/// broken one (out-of-range indices are reported, not followed). Linear in
/// the size of the surface, plus a sort of the edges.
TARNIC_MESH_API std::vector<std::string> find_invariant_violations(
    const SurfaceMesh<3>& surface, index_t max_reports = 10);

}  // namespace varnel
