#include "platform/modifier/collapse_validity.h"
#include "simplification/progress_trace.h"
#include "simplification/surface_simplifier.h"

namespace varnel {

void SurfaceSimplifier::decimate() {
  // drops by 2 per collapse, modulo 2^32: it only feeds the trace
  index_t nb_active_polygons = mesh_.nb_polygons();

  for (index_t v = 0; v < mesh_.nb_vertices(); ++v) {
    normals_->set_value(v, mesh_.polygon_vertex_normal(v));
  }
  fill_queue();

  ProgressTrace trace;
  double last_cost = 0.;
  while (!queue_.empty()) {
    observer_.taking(queue_);
    // an inactive edge's candidate is dropped by the first filter below
    // without its point or normal; the queue asks once
    bool active = false;
    const EdgeCollapseCandidate candidate =
        queue_.take_top([this, &active](index_t edge) {
          active = modifier_.is_edge_active(edge);
          return observer_.answered(active);
        });
    last_cost = candidate.cost;
    if (!active) {
      continue;
    }
    // strict band; NaN passes
    if (candidate.cost > 1e-5 && candidate.cost < 5e-4) {
      continue;
    }
    if (!is_collapse_edge_valid(mesh_, candidate.edge, candidate.point)) {
      continue;
    }
    const auto info = modifier_.collapse_edge(candidate.edge, candidate.point);
    observer_.collapsed();
    normals_->set_value(info.vertex,
                        candidate.normal ? *candidate.normal : Vector<3>());
    stands_at_[info.vertex] = candidate.position;
    renew_edges(info);
    nb_active_polygons -= 2;
    if (nb_active_polygons % 10000 == 0) {
      trace.report_progress(nb_active_polygons, candidate.cost);
    }
  }

  trace.write_row(nb_active_polygons, last_cost);
  trace.close();
  // the compaction's maps then reuse the queue's memory instead of adding
  // to the peak
  queue_.release_storage();
  modifier_.clean();
  log_final_polygon_count(mesh_.nb_polygons());
  mesh_.disable_edges();
  mesh_.vertex_attribute_manager().delete_attribute("vertex normal");
  dump_simplified_surface(mesh_);
}

void SurfaceSimplifier::renew_edges(
    const TriangulatedSurfaceModifier<3>::CollapseEdgeInfo& info) {
  for (const auto& entry : info.edges_around_vertex) {
    if (modifier_.is_edge_active(entry.edge)) {
      evaluate_edge(entry.edge);
    }
  }
}

}  // namespace varnel
