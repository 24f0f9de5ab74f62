#include <cmath>

#include "platform/mesh/basic/tarnic_exception.h"
#include "simplification/surface_simplifier.h"

namespace varnel {
namespace {

bool contains(const SurfaceSimplifier::PolygonList& list, index_t polygon) {
  for (const index_t p : list) {
    if (p == polygon) {
      return true;
    }
  }
  return false;
}

}  // namespace

SurfaceSimplifier::PolygonList SurfaceSimplifier::shared_polygons(
    const PolygonsAroundVertex& first, const PolygonsAroundVertex& second) {
  PolygonList shared;
  // plain arrays: the inner scan runs for every pair of corners
  const PolygonVertex* const second_begin = second.data();
  const PolygonVertex* const second_end = second_begin + second.size();
  for (const auto& a : first) {
    const index_t polygon = a.polygon_id;
    for (const PolygonVertex* b = second_begin; b != second_end; ++b) {
      if (b->polygon_id == polygon) {
        shared.push_back(polygon);
      }
    }
  }
  return shared;
}

absl::optional<Vector<3>> SurfaceSimplifier::collapsed_vertex_normal(
    index_t kept, index_t moved) const {
  // read in place: nothing changes the surface while a prediction is made
  const PolygonsAroundVertex& kept_fan = mesh_.polygons_around_vertex(kept);
  const PolygonsAroundVertex& moved_fan = mesh_.polygons_around_vertex(moved);
  return predicted_normal(kept, kept_fan, moved_fan,
                          shared_polygons(kept_fan, moved_fan));
}

absl::optional<Vector<3>> SurfaceSimplifier::predicted_normal(
    index_t kept, const PolygonsAroundVertex& kept_fan,
    const PolygonsAroundVertex& moved_fan, const PolygonList& shared) const {
  // the same function on the same corners gives the same bits
  const bool known = kept == renewed_vertex_;
  double x = 0.;
  double y = 0.;
  double z = 0.;
  for (size_t i = 0; i < kept_fan.size(); ++i) {
    const index_t polygon = kept_fan[i].polygon_id;
    // the triangles on the edge vanish with the collapse
    if (contains(shared, polygon)) {
      continue;
    }
    if (const auto normal = known ? renewed_fan_normals_[i]
                                  : mesh_.triangle(polygon).normal()) {
      x += normal->value(0);
      y += normal->value(1);
      z += normal->value(2);
    }
  }
  for (const auto& corner : moved_fan) {
    if (contains(shared, corner.polygon_id)) {
      continue;
    }
    // the moved corner as it will be: at the kept vertex
    auto triangle = mesh_.triangle(corner.polygon_id);
    triangle.set_point(corner.vertex_id, mesh_.point(kept));
    if (const auto normal = triangle.normal()) {
      x += normal->value(0);
      y += normal->value(1);
      z += normal->value(2);
    }
  }
  double squares = 0.;
  squares += x * x;
  squares += y * y;
  squares += z * z;
  const double length = std::sqrt(squares);
  try {
    // refuses a length not above 1e-30, NaN included
    return Vector<3>({x, y, z}) / length;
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
