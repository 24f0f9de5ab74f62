#include <cmath>

#include "platform/mesh/basic/tarnic_exception.h"
#include "simplification/surface_simplifier.h"

namespace varnel {
namespace {

// a corner's triangle lies on the edge when one of its two other corners is
// the edge's other end: the fans need not be scanned against each other
bool is_on_edge(const std::array<index_t, 3>& corners, local_index_t corner,
                index_t other_end) {
  constexpr local_index_t next[3] = {1, 2, 0};
  constexpr local_index_t prev[3] = {2, 0, 1};
  return corners[next[corner]] == other_end ||
         corners[prev[corner]] == other_end;
}

void add_normal(const absl::optional<Vector<3>>& normal, double sum[3]) {
  if (normal) {
    sum[0] += normal->value(0);
    sum[1] += normal->value(1);
    sum[2] += normal->value(2);
  }
}

}  // namespace

absl::optional<Vector<3>> SurfaceSimplifier::collapsed_vertex_normal(
    index_t kept, index_t moved) const {
  // read in place: nothing changes the surface while a prediction is made.
  // the same function on the same corners gives the same bits
  const bool known = kept == renewed_vertex_;
  double sum[3] = {0., 0., 0.};
  const PolygonsAroundVertex& kept_fan = mesh_.polygons_around_vertex(kept);
  const PolygonVertex* const kept_corners = kept_fan.data();
  const size_t kept_size = kept_fan.size();
  for (size_t i = 0; i < kept_size; ++i) {
    const PolygonVertex corner = kept_corners[i];
    // the triangles on the edge vanish with the collapse
    if (is_on_edge(mesh_.polygon_vertices(corner.polygon_id), corner.vertex_id,
                   moved)) {
      continue;
    }
    add_normal(known ? renewed_fan_normals_[i]
                     : mesh_.triangle(corner.polygon_id).normal(),
               sum);
  }
  const Point<3>& kept_point = mesh_.point(kept);
  const PolygonsAroundVertex& moved_fan = mesh_.polygons_around_vertex(moved);
  const PolygonVertex* const moved_corners = moved_fan.data();
  const size_t moved_size = moved_fan.size();
  for (size_t i = 0; i < moved_size; ++i) {
    const PolygonVertex corner = moved_corners[i];
    const auto& corners = mesh_.polygon_vertices(corner.polygon_id);
    if (is_on_edge(corners, corner.vertex_id, kept)) {
      continue;
    }
    // the moved corner as it will be: at the kept vertex
    auto triangle = mesh_.triangle(corner.polygon_id);
    triangle.set_point(corner.vertex_id, kept_point);
    add_normal(triangle.normal(), sum);
  }
  double squares = 0.;
  squares += sum[0] * sum[0];
  squares += sum[1] * sum[1];
  squares += sum[2] * sum[2];
  const double length = std::sqrt(squares);
  try {
    // refuses a length not above 1e-30, NaN included
    return Vector<3>({sum[0], sum[1], sum[2]}) / length;
  } catch (const TarnicException&) {
    return absl::nullopt;
  }
}

double SurfaceSimplifier::normal_deviation(const Vector<3>& a,
                                           const Vector<3>& b) {
  double dot = 0.;
  dot += a.value(0) * b.value(0);
  dot += a.value(1) * b.value(1);
  dot += a.value(2) * b.value(2);
  return 1. - dot;
}

}  // namespace varnel
