#include "platform/modifier/triangulated_surface_modifier.h"

#include <algorithm>

#include "platform/mesh/basic/fault_injection.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/modifier/self_intersection/joined_positions.h"
#include "platform/modifier/self_intersection/surface_registry.h"
#include "platform/modifier/self_intersection/triangle_index.h"

namespace varnel {

template <index_t dimension>
TriangulatedSurfaceModifier<dimension>::TriangulatedSurfaceModifier(
    SurfaceMesh<dimension>& surface,
    TriangulatedSurfaceBuilder<dimension>& builder)
    : surface_(surface),
      builder_(builder),
      index_(std::make_unique<TriangleIndex>()),
      joined_(std::make_unique<JoinedPositions>()) {
  attach_surface_indexes(surface_, {index_.get(), joined_.get()});
}

template <index_t dimension>
TriangulatedSurfaceModifier<dimension>::~TriangulatedSurfaceModifier() {
  detach_surface_indexes(surface_, {index_.get(), joined_.get()});
}

template <index_t dimension>
typename TriangulatedSurfaceModifier<dimension>::CollapseEdgeInfo
TriangulatedSurfaceModifier<dimension>::collapse_edge(
    index_t edge, const Point<dimension>& point) {
  TARNIC_FAULT_POINT();
  tarnic_check(is_edge_active(edge),
               "[TriangulatedSurfaceModifier::collapse_edge] Edge ", edge,
               " is not active");
  const auto& edges = surface_.edges();
  const std::array<index_t, 2> ends = edges.edge_vertices(edge);
  // the end already at the point stays, so its data need not move
  const bool second_stays =
      surface_.point(ends[1]) == point && surface_.point(ends[0]) != point;
  const index_t kept = second_stays ? ends[1] : ends[0];
  const index_t moved = second_stays ? ends[0] : ends[1];

  // the index follows the collapse only from a state it holds; a failure
  // half-way leaves it out of date, to be made again
  const bool index_follows = index_->follows(surface_);
  // the kept end's triangles, but the edge's, stay as they are when it is
  // at the point already: their entries too
  const bool kept_stays = surface_.point(kept) == point;
  index_->forget();
  // the shared positions stay as they were unless a joined vertex moves,
  // which the validity test refuses: a vertex moved onto another's
  // position would meet that one's triangles there, which the
  // self-intersection test refuses as well, unless they met already
  const bool joined_follows =
      joined_->follows(surface_) && (kept_stays || !joined_->is_joined(kept));
  joined_->forget();

  CollapseEdgeInfo info;
  info.vertex = kept;
  for (const auto& corner : surface_.polygons_around_vertex(kept)) {
    const auto& corners = surface_.polygon_vertices(corner.polygon_id);
    if (corners[0] == moved || corners[1] == moved || corners[2] == moved) {
      info.removed_polygons.push_back(corner.polygon_id);
    }
  }
  for (const index_t triangle : info.removed_polygons) {
    for (const index_t removed : builder_.delete_triangle(triangle)) {
      info.removed_edges.push_back(removed);
    }
  }
  const auto& moved_fan = surface_.polygons_around_vertex(moved);
  info.moved_corners.assign(moved_fan.begin(), moved_fan.end());
  for (const index_t removed : builder_.replace_vertex(moved, kept)) {
    info.removed_edges.push_back(removed);
  }
  builder_.delete_isolated_vertex(moved);
  builder_.set_point(kept, point);

  // list each edge at the remaining vertex once, with its triangles
  if (marks_.size() < surface_.nb_vertices()) {
    marks_.resize(surface_.nb_vertices());
  }
  if (++stamp_ == 0) {
    std::fill(marks_.begin(), marks_.end(), Mark{});
    stamp_ = 1;
  }
  for (const auto& corner : surface_.polygons_around_vertex(kept)) {
    const auto& corners = surface_.polygon_vertices(corner.polygon_id);
    const local_index_t prev = (corner.vertex_id + 2) % 3;
    const std::array<std::pair<local_index_t, index_t>, 2> sides{
        {{corner.vertex_id, corners[(corner.vertex_id + 1) % 3]},
         {prev, corners[prev]}}};
    for (const auto& side : sides) {
      Mark& mark = marks_[side.second];
      if (mark.stamp != stamp_) {
        mark.stamp = stamp_;
        mark.slot = static_cast<index_t>(info.edges_around_vertex.size());
        info.edges_around_vertex.emplace_back().edge =
            edges.polygon_edge({corner.polygon_id, side.first});
      }
      info.edges_around_vertex[mark.slot].polygons.push_back(corner.polygon_id);
    }
  }
  if (index_follows) {
    for (const index_t triangle : info.removed_polygons) {
      index_->erase(triangle);
    }
    // the other triangles move in place where their cells stay
    if (kept_stays) {
      for (const auto& corner : info.moved_corners) {
        if (!surface_.is_polygon_removed(corner.polygon_id)) {
          index_->insert(surface_, corner.polygon_id);
        }
      }
    } else {
      for (const auto& corner : surface_.polygons_around_vertex(kept)) {
        index_->insert(surface_, corner.polygon_id);
      }
    }
    index_->follow(surface_);
  }
  if (joined_follows) {
    joined_->follow(surface_);
  }
  return info;
}

template <index_t dimension>
CompactionMapping TriangulatedSurfaceModifier<dimension>::clean() {
  TARNIC_FAULT_POINT();
  marks_.clear();
  index_->clear();
  joined_->clear();
  return builder_.compact();
}

template class TriangulatedSurfaceModifier<3>;

}  // namespace varnel
