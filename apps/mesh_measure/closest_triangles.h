#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "mesh_snapshot.h"

namespace varnel {
namespace measure {

/// Only the triangles `t` whose `parts[t]` is `part`.
struct PartFilter {
  const std::vector<index_t>* parts = nullptr;  // null: every triangle
  index_t part = NO_ID;

  bool passes(index_t t) const { return !parts || (*parts)[t] == part; }
};

/// Finds the triangle of a mesh closest to a point: embree's
/// bounding-volume hierarchy over the triangles, with the distances
/// themselves computed in double precision on the mesh's own coordinates.
/// The answer is the exact minimum whatever the shape of the hierarchy; of
/// several triangles at the same distance, the smallest index. Queries may
/// run on several threads at once. Keeps a reference to `mesh`.
class ClosestTriangles {
 public:
  struct Hit {
    double distance = std::numeric_limits<double>::infinity();
    index_t triangle = NO_ID;  // NO_ID when the mesh has none to offer
  };

  explicit ClosestTriangles(const MeshSnapshot& mesh);
  ~ClosestTriangles();
  ClosestTriangles(const ClosestTriangles&) = delete;
  ClosestTriangles& operator=(const ClosestTriangles&) = delete;

  const MeshSnapshot& mesh() const { return mesh_; }

  /// The closest triangle to `point`. `hint` may name a triangle close to
  /// the point (the previous answer nearby): it starts the search radius.
  /// With `with_normal_only`, degenerate triangles are passed over; with
  /// `only`, the triangles it does not pass.
  Hit closest(const Coordinates& point, index_t hint = NO_ID,
              bool with_normal_only = false, const PartFilter& only = {}) const;

 private:
  struct Scene;

  const MeshSnapshot& mesh_;
  std::unique_ptr<Scene> scene_;  // null for a mesh without triangles
};

}  // namespace measure
}  // namespace varnel
