#include "platform/mesh/surface/surface_edges.h"
#include "simplification/surface_simplifier.h"

namespace varnel {

EdgeCollapseCandidate SurfaceSimplifier::edge_candidate(index_t edge) const {
  const auto& ends = mesh_.edges().edge_vertices(edge);
  const index_t a = ends[0];
  const index_t b = ends[1];
  const absl::optional<Vector<3>>& na = normals_->value(a);
  const absl::optional<Vector<3>>& nb = normals_->value(b);
  const auto predictions = predicted_normals(a, b);
  const absl::optional<Vector<3>>& pa = predictions[0];
  const absl::optional<Vector<3>>& pb = predictions[1];

  EdgeCollapseCandidate candidate{edge,           0., 0.,
                                  mesh_.point(a), pa, stands_at_[a]};
  if (na && nb && pa && pb) {
    const double da = normal_deviation(*na, *pa);
    const double db = normal_deviation(*nb, *pb);
    const double length = mesh_.edge_length({{a, b}});
    candidate.cost = da > db ? length * db : length * da;
    candidate.length = length;
    if (da < db) {
      candidate.point = mesh_.point(a);
      candidate.normal = pa;
      candidate.position = stands_at_[a];
    } else {
      candidate.point = mesh_.point(b);
      candidate.normal = pb;
      candidate.position = stands_at_[b];
    }
  }
  // otherwise the fallback: cost 0, length 0, a's point and pa
  return candidate;
}

void SurfaceSimplifier::push_candidate(const EdgeCollapseCandidate& candidate) {
  observer_.pushing(candidate, true);
  // a sweep asks this of every queued candidate that holds a target: the
  // flags read inline. removed edges never come back within a run, so
  // their candidates need no target
  const SurfaceEdges<3>& edges = mesh_.edges();
  queue_.push(candidate, [this, &edges](index_t edge) {
    return observer_.answered(edge >= edges.nb_edges() ||
                              edges.is_edge_removed(edge));
  });
}

void SurfaceSimplifier::push_unswept(const EdgeCollapseCandidate& candidate) {
  observer_.pushing(candidate, false);
  queue_.push(candidate);
}

// Adds an entry without replacing an earlier one, so an edge can be queued more than once.
void SurfaceSimplifier::evaluate_edge(index_t edge) {
  push_candidate(edge_candidate(edge));
}

void SurfaceSimplifier::fill_queue() {
  const index_t nb_edges = mesh_.edges().nb_edges();
  // Equal lengths are settled by the heap's sift rules, so the order of these pushes affects which
  // edge comes out first.
  for (index_t edge = 0; edge < nb_edges; ++edge) {
    if (modifier_.is_edge_active(edge)) {
      // no edge is removed yet: nothing to sweep
      push_unswept(edge_candidate(edge));
    }
  }
}

}  // namespace varnel
