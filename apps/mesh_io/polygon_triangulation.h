#pragma once

#include <array>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include "platform/mesh/basic/common.h"

namespace varnel {
namespace host {

using TriangleList = absl::InlinedVector<std::array<index_t, 3>, 4>;

/// Cuts a polygon (corner indices into `points`, all in range) into
/// corners.size() - 2 triangles of the same orientation, replacing the
/// content of `triangles`. Ear clipping in the plane of the polygon's mean
/// normal, so concave polygons are cut inside; a fan from the first corner
/// for polygons of more than 64 corners and where no ear is left
/// (self-intersecting or flat polygons).
void triangulate_polygon(absl::Span<const index_t> corners,
                         const std::vector<std::array<double, 3>>& points,
                         TriangleList& triangles);

}  // namespace host
}  // namespace varnel
