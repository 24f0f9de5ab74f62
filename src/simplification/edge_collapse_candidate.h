#pragma once

#include <absl/types/optional.h>

#include "platform/mesh/geometry/vector.h"

namespace varnel {

/// One queued collapse: where the edge would collapse to and what it costs.
struct EdgeCollapseCandidate {
  /// Edge index in the surface.
  index_t edge;
  /// Edge length times the smaller normal deviation; 0 in the fallback case.
  double cost;
  /// Edge length (the queue's key); 0 in the fallback case.
  double length;
  /// Target of the merged vertex: the current position of the chosen end.
  Point<3> point;
  /// Predicted unit normal of the merged vertex; may be empty.
  absl::optional<Vector<3>> normal;
  /// The number of `point` among the positions the queue holds
  /// (CandidateQueue::add_position), or NO_ID: the queue then adds it.
  index_t position{NO_ID};
};

/// The queue's order: x sinks below y when its length is not smaller. Not
/// strict, so ties are settled by the heap's sift rules alone.
struct CandidateLengthOrder {
  bool operator()(const EdgeCollapseCandidate& x,
                  const EdgeCollapseCandidate& y) const {
    return (*this)(x.length, y.length);
  }
  /// The same on the lengths alone.
  bool operator()(double x_length, double y_length) const {
    return x_length >= y_length;
  }
};

}  // namespace varnel
