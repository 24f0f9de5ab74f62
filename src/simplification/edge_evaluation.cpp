#include "platform/mesh/surface/surface_edges.h"
#include "simplification/ordered_parallel_build.h"
#include "simplification/surface_simplifier.h"

namespace varnel {
namespace {

// candidates built per thread hand-over while filling: a few megabytes
constexpr size_t kFillBlock = size_t{1} << 15;

}  // namespace

EdgeCollapseCandidate SurfaceSimplifier::edge_candidate(index_t edge) const {
  const auto& ends = mesh_.edges().edge_vertices(edge);
  const index_t a = ends[0];
  const index_t b = ends[1];
  const absl::optional<Vector<3>> na = normals_->value(a);
  const absl::optional<Vector<3>> nb = normals_->value(b);
  const absl::optional<Vector<3>> pa = collapsed_vertex_normal(a, b);
  const absl::optional<Vector<3>> pb = collapsed_vertex_normal(b, a);

  EdgeCollapseCandidate candidate{edge, 0., 0., mesh_.point(a), pa};
  if (na && nb && pa && pb) {
    const double da = normal_deviation(*na, *pa);
    const double db = normal_deviation(*nb, *pb);
    const double length = mesh_.edge_length({{a, b}});
    candidate.cost = da > db ? length * db : length * da;
    candidate.length = mesh_.edge_length({{a, b}});
    if (da < db) {
      candidate.point = mesh_.point(a);
      candidate.normal = pa;
    } else {
      candidate.point = mesh_.point(b);
      candidate.normal = pb;
    }
  }
  // otherwise the fallback: cost 0, length 0, a's point and pa
  return candidate;
}

bool SurfaceSimplifier::is_edge_removed(index_t edge) const {
  // removed edges never come back within a run: their queued candidates
  // need no target
  return !modifier_.is_edge_active(edge);
}

void SurfaceSimplifier::push_candidate(const EdgeCollapseCandidate& candidate) {
  queue_.push(candidate,
              [this](index_t edge) { return is_edge_removed(edge); });
  ++statistics_.nb_evaluations;
}

void SurfaceSimplifier::push_unswept(const EdgeCollapseCandidate& candidate) {
  queue_.push(candidate);
  ++statistics_.nb_evaluations;
}

void SurfaceSimplifier::evaluate_edge(index_t edge) {
  push_candidate(edge_candidate(edge));
}

void SurfaceSimplifier::evaluate_edges(const std::vector<index_t>& edges) {
  const size_t n = edges.size();
  if (crew_ == nullptr || n < 2 || n > WorkerCrew::kMaxTasks) {
    for (const index_t edge : edges) {
      evaluate_edge(edge);
    }
    return;
  }
  // the renewals of one collapse read the surface and the normals as the
  // collapse left them: built side by side, pushed in list order as each
  // is ready
  if (built_.size() < n) {
    built_.resize(n);
    failures_.resize(n);
  }
  auto build = [this, &edges](size_t i) {
    try {
      failures_[i] = nullptr;
      built_[i] = edge_candidate(edges[i]);
    } catch (...) {
      failures_[i] = std::current_exception();
    }
  };
  // the sweep waits for the end of the round, and shares out its parts
  auto push = [this](size_t i) {
    if (failures_[i] != nullptr) {
      std::rethrow_exception(failures_[i]);
    }
    push_unswept(built_[i]);
  };
  crew_->run(n, build, push);
  queue_.sweep_if_full([this](index_t edge) { return is_edge_removed(edge); },
                       [this](size_t count, auto& part) {
                         auto nothing = [](size_t) {};
                         crew_->run(count, part, nothing);
                       });
}

void SurfaceSimplifier::fill_queue() {
  const index_t nb_edges = mesh_.edges().nb_edges();
  if (nb_edges == 0) {
    return;
  }
  // a candidate depends on the surface and the normals alone, which stay
  // put while filling: they may be built on other threads, and pushed here
  // in edge order the heap sees the very pushes of a plain loop
  build_in_order<EdgeCollapseCandidate>(
      nb_edges, worker_threads_, kFillBlock,
      [this](size_t edge) -> absl::optional<EdgeCollapseCandidate> {
        const auto e = static_cast<index_t>(edge);
        if (!modifier_.is_edge_active(e)) {
          return absl::nullopt;
        }
        return edge_candidate(e);
      },
      // no edge is removed yet: nothing to sweep
      [this](size_t, const EdgeCollapseCandidate& candidate) {
        push_unswept(candidate);
      });
}

}  // namespace varnel
