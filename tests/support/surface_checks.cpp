/*
 * Measures test surfaces, mostly by handing them to the measure library. The distance and flip
 * functions turn each surface into a snapshot and work on that, while the degenerate count walks
 * the surface itself. Distances come back as fractions of a bounding-box diagonal, so they do not
 * depend on the model's units.
 */
#include "surface_checks.h"

#include "platform/mesh/basic/tarnic_exception.h"
#include "surface_distance.h"

namespace varnel {
namespace checks {

index_t count_degenerate_triangles(const TriangulatedSurface<3>& surface) {
  index_t count = 0;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    // The removed test comes first, so a normal is asked for only on live triangles.
    if (!surface.is_polygon_removed(t) && !surface.triangle(t).normal()) {
      ++count;
    }
  }
  return count;
}

DistanceSummary one_sided_distance(const TriangulatedSurface<3>& from,
                                   const TriangulatedSurface<3>& to,
                                   const TriangulatedSurface<3>& reference,
                                   index_t nb_area_samples) {
  const double diagonal = bounding_box_diagonal(reference);
  // Must hold before the divisions below; a NaN diagonal fails it too.
  tarnic_check(diagonal > 0,
               "[one_sided_distance] the reference surface has an empty "
               "bounding box");
  const measure::MeshSnapshot to_mesh = measure::take_snapshot(to);
  // Direction matters: a small patch lying on a larger sheet is at distance 0 from it, but not the
  // other way round.
  const measure::OneSidedDistance distance = measure::one_sided_distance(
      measure::take_snapshot(from), measure::ClosestTriangles(to_mesh),
      {nb_area_samples});
  // With a diagonal of 10, a max of 0.5 becomes 0.05; an infinite distance stays infinite.
  return {distance.max / diagonal, distance.mean / diagonal};
}

DistanceSummary symmetric_distance(const TriangulatedSurface<3>& input,
                                   const TriangulatedSurface<3>& output,
                                   index_t nb_area_samples) {
  const measure::SurfaceDeviation deviation = measure::measure_deviation(
      measure::take_snapshot(input), measure::take_snapshot(output),
      {nb_area_samples});
  // Checked after measuring, because the diagonal comes with the deviation, but before relative()
  // uses it.
  tarnic_check(deviation.diagonal > 0,
               "[symmetric_distance] the input has an empty bounding box");
  return {deviation.relative(deviation.hausdorff()),
          deviation.relative(deviation.mean())};
}

index_t count_flipped_triangles(const TriangulatedSurface<3>& result,
                                const TriangulatedSurface<3>& reference) {
  const measure::MeshSnapshot reference_mesh =
      measure::take_snapshot(reference);
  // The reference is the side searched, so swapping the arguments would count reference triangles
  // instead.
  return static_cast<index_t>(measure::count_flipped_triangles(
      measure::take_snapshot(result),
      measure::ClosestTriangles(reference_mesh)));
}

}  // namespace checks
}  // namespace varnel
