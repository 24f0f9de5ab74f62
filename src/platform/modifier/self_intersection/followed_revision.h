#pragma once

#include <cstdint>

#include "platform/mesh/surface/surface_mesh.h"

namespace varnel {

/// Which revision of a surface a table kept beside it holds: the modifier
/// keeps its tables current through its own edits, and any other edit of
/// the surface leaves them out of date, to be made again.
class FollowedRevision {
 public:
  /// True when the table holds the surface as it is now.
  bool follows(const SurfaceMesh<3>& surface) const {
    return following_ && revision_ == surface.revision();
  }
  /// The table holds the surface as it is now (after its own updates).
  void follow(const SurfaceMesh<3>& surface) {
    revision_ = surface.revision();
    following_ = true;
  }
  /// Out of date until the next follow().
  void forget() { following_ = false; }

 private:
  std::uint64_t revision_{0};
  bool following_{false};
};

}  // namespace varnel
