#pragma once

#include <vector>

#include "platform/mesh/surface/surface_mesh.h"
#include "platform/modifier/self_intersection/followed_revision.h"

namespace varnel {

/// The positions that several live vertices of a surface share: where the
/// file keeps parts apart that touch (a seam of texture coordinates or
/// materials, a wall standing on a floor through vertices of its own).
/// Such a vertex never moves, and the self-intersection test takes
/// corners at one such position as one corner, so that parts touching
/// there are seen as sharing it rather than as meeting. Only vertices that
/// hold a triangle count.
class JoinedPositions : public FollowedRevision {
 public:
  /// Finds the shared positions of the surface as it is now.
  void rebuild(const SurfaceMesh<3>& surface);
  /// Frees everything; follows no revision.
  void clear();

  /// True when some position is shared: without one, every corner is its
  /// own and nothing below needs asking.
  bool any() const { return !corners_.empty(); }

  /// True when the vertex shares its position with another live vertex.
  bool is_joined(index_t vertex) const {
    return vertex < corners_.size() && corners_[vertex] != vertex;
  }
  /// The corner the vertex stands for: one id for all the vertices at a
  /// shared position, beyond every vertex index; the vertex itself when it
  /// is not joined.
  index_t corner(index_t vertex) const {
    return vertex < corners_.size() ? corners_[vertex] : vertex;
  }

 private:
  // vertex -> its corner; empty when no position is shared
  std::vector<index_t> corners_;
};

}  // namespace varnel
