#pragma once

#include <absl/container/inlined_vector.h>

#include "platform/mesh/basic/common.h"

namespace varnel {

/// One corner of a polygon: the polygon and the local index of the corner.
struct PolygonVertex {
  PolygonVertex() = default;
  PolygonVertex(index_t polygon, local_index_t vertex)
      : polygon_id(polygon), vertex_id(vertex) {}

  bool operator==(const PolygonVertex& other) const {
    return polygon_id == other.polygon_id && vertex_id == other.vertex_id;
  }
  bool operator!=(const PolygonVertex& other) const {
    return !(*this == other);
  }

  index_t polygon_id{NO_ID};
  local_index_t vertex_id{NO_LID};
};

/// One edge of a polygon: the edge from corner `edge_id` to the next corner.
struct PolygonEdge {
  PolygonEdge() = default;
  PolygonEdge(index_t polygon, local_index_t edge)
      : polygon_id(polygon), edge_id(edge) {}

  index_t polygon_id{NO_ID};
  local_index_t edge_id{NO_LID};
};

/// The corners of every polygon around a vertex. Twelve entries fit inline:
/// input meshes rarely go above eight, but the vertices that edge collapses
/// leave behind often do, and a fan on the heap is one more cache miss per
/// look-up (1M-triangle decimation: about 8% faster than with eight, for 32
/// more bytes per vertex).
using PolygonsAroundVertex = absl::InlinedVector<PolygonVertex, 12>;

}  // namespace varnel
