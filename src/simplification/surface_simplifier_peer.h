#pragma once

#include <absl/types/optional.h>

#include "simplification/surface_simplifier.h"

namespace varnel {

/// The simplifier's internal steps, one at a time, for the tests that check
/// them apart from a whole decimate() and the benchmarks that watch its
/// run. The module itself never uses it.
class SurfaceSimplifierPeer {
 public:
  explicit SurfaceSimplifierPeer(SurfaceSimplifier& simplifier)
      : simplifier_(simplifier) {}

  static double normal_deviation(const Vector<3>& a, const Vector<3>& b) {
    return SurfaceSimplifier::normal_deviation(a, b);
  }

  absl::optional<Vector<3>> collapsed_vertex_normal(index_t kept,
                                                    index_t moved) const {
    return simplifier_.collapsed_vertex_normal(kept, moved);
  }
  std::array<absl::optional<Vector<3>>, 2> predicted_normals(index_t a,
                                                             index_t b) const {
    return simplifier_.predicted_normals(a, b);
  }
  void evaluate_edge(index_t edge) { simplifier_.evaluate_edge(edge); }
  void fill_queue() { simplifier_.fill_queue(); }

  /// The candidate queue itself: what the steps pushed, and room to push
  /// candidates of one's own before decimate().
  CandidateQueue& queue() { return simplifier_.queue_; }
  /// What watches the run: nothing in the module's own build, the
  /// statistics and the queue's recording in the benchmarks' (run_observer.h).
  RunObserver& observer() { return simplifier_.observer_; }
  /// The "vertex normal" attribute the simplifier holds.
  const SurfaceSimplifier::NormalAttribute& normals() const {
    return *simplifier_.normals_;
  }

 private:
  SurfaceSimplifier& simplifier_;
};

}  // namespace varnel
