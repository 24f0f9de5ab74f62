#pragma once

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

}  // namespace varnel
