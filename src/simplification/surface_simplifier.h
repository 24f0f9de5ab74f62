#pragma once

#include <array>
#include <memory>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#include "platform/mesh/basic/variable_attribute.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "platform/modifier/triangulated_surface_modifier.h"
#include "simplification/candidate_queue.h"
#include "simplification/run_observer.h"

namespace varnel {

/// Everything one simplify call needs; lives for exactly that call.
class SurfaceSimplifier {
 public:
  using NormalAttribute = VariableAttribute<absl::optional<Vector<3>>>;

  /// Makes the builder and the modifier, enables the surface's edges and
  /// finds or creates the "vertex normal" attribute. Throws TarnicException
  /// when the surface holds a "vertex normal" of another type.
  explicit SurfaceSimplifier(TriangulatedSurface<3>& surface);

  SurfaceSimplifier(const SurfaceSimplifier&) = delete;
  SurfaceSimplifier& operator=(const SurfaceSimplifier&) = delete;

  /// The whole decimation run and its finishing steps.
  void decimate();

 private:
  // the seam through which tests and benchmarks take the steps below one
  // at a time (surface_simplifier_peer.h)
  friend class SurfaceSimplifierPeer;

  /// Predicted unit normal at `kept` once `moved` is merged into it, with
  /// the merged vertex at the position of `kept`; empty when the triangle
  /// normals that remain cancel or none remain. The triangles on the edge
  /// are those of `kept`'s fan that hold `moved`, and the other way round.
  absl::optional<Vector<3>> collapsed_vertex_normal(index_t kept,
                                                    index_t moved) const;
  /// Both predictions of the edge (a, b) on one reading of the two fans:
  /// collapsed_vertex_normal(a, b), then collapsed_vertex_normal(b, a).
  std::array<absl::optional<Vector<3>>, 2> predicted_normals(index_t a,
                                                             index_t b) const;

  /// 1 - a·b: 0 for equal unit normals, 1 perpendicular, 2 opposite.
  static double normal_deviation(const Vector<3>& a, const Vector<3>& b);

  /// Builds one candidate for the edge and pushes it.
  void evaluate_edge(index_t edge);

  /// The candidate evaluate_edge pushes, without pushing it; only reads.
  EdgeCollapseCandidate edge_candidate(index_t edge) const;

  /// One candidate for every active edge, pushed in edge order.
  void fill_queue();

  // declaration order is construction order; destruction runs backwards,
  // so the modifier goes before the builder it uses
  TriangulatedSurface<3>& mesh_;
  std::unique_ptr<TriangulatedSurfaceBuilder<3>> builder_;
  TriangulatedSurfaceModifier<3> modifier_;
  CandidateQueue queue_;
  std::shared_ptr<NormalAttribute> normals_;
  // for each vertex, the number of its point among the queue's positions,
  // made when the simplifier is: candidates name their targets by it
  std::vector<index_t> stands_at_;
  // nothing in the module's own build (run_observer.h)
  RunObserver observer_;

  // evaluates the active edges of the collapse record's list
  void renew_edges(
      const TriangulatedSurfaceModifier<3>::CollapseEdgeInfo& info);
  // pushes the candidate; the first sweeps the queue's pool when
  // it runs full, the second leaves that to its caller
  void push_candidate(const EdgeCollapseCandidate& candidate);
  void push_unswept(const EdgeCollapseCandidate& candidate);
};

}  // namespace varnel
