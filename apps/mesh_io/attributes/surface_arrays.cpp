/*
 * Turns a surface whose deleted vertices and polygons are only marked into dense arrays for a
 * writer, refusing coordinates, corners and attribute values that cannot be stored. live_arrays
 * has to run first: attach_attributes checks its sources against the points already gathered and
 * finds regions through the renumbered corners. triangle_normal needs only the points and
 * triangles, so it also works without attributes.
 */
#include <cmath>
#include <limits>

#include "attributes/surface_arrays.h"
#include "files/file_problem.h"

namespace varnel {
namespace host {

SurfaceArrays live_arrays(const TriangulatedSurface<3>& surface,
                          bool as_floats) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (surface.is_vertex_removed(v)) {
      continue;
    }
    for (const double c : surface.point(v).values()) {
      if (!std::isfinite(c)) {
        fail("vertex ", v, " has a non-finite coordinate (",
             surface.point(v).string(), ")");
      }
      // The comparison is made in double, before any rounding: 3.4028235e38 is refused although it
      // would round back to the largest float.
      if (as_floats && std::fabs(c) > kFloatMax) {
        fail("vertex ", v, " has coordinate ", c,
             ", beyond the 32-bit floats this format stores");
      }
    }
  }
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    for (const index_t corner : surface.polygon_vertices(t)) {
      // The range test comes first, so is_vertex_removed is asked only about indices that exist.
      if (corner >= surface.nb_vertices() ||
          surface.is_vertex_removed(corner)) {
        fail("triangle ", t, " uses vertex ", corner,
             ", which is not a live vertex");
      }
    }
  }
  SurfaceArrays arrays;
  // Fills just the inherited part; the attribute fields keep their defaults. The qualified name
  // reaches the function of the outer namespace, which this overload hides.
  static_cast<MeshArrays&>(arrays) = varnel::live_arrays(surface);
  if (arrays.triangles.empty()) {
    fail("the surface has no triangles");
  }
  return arrays;
}

void attach_attributes(SurfaceArrays& arrays,
                       const VertexAttributes& attributes,
                       absl::Span<const index_t> sources, bool as_floats) {
  if (sources.size() != arrays.points.size()) {
    fail("the attributes name ", sources.size(), " sources for ",
         arrays.points.size(), " vertices");
  }
  const std::size_t stride = attributes.stride();
  // With stride 3, 12 values make 4 records. Without channels there are no values to count, so the
  // regions give the number.
  const std::size_t nb_records = stride != 0 ? attributes.values.size() / stride
                                             : attributes.vertex_regions.size();
  // Only the address is kept, so the attributes must outlive the arrays.
  arrays.attributes = &attributes;
  arrays.values.clear();
  arrays.values.reserve(sources.size() * stride);
  for (const index_t source : sources) {
    // With neither channels nor regions nothing is looked up, and any source number passes.
    if (source >= nb_records && (stride != 0 || !attributes.regions.empty())) {
      fail("source vertex ", source, " is out of range (", nb_records,
           " vertices with attributes)");
    }
    const double* record = attributes.values.data() + source * stride;
    for (std::size_t i = 0; as_floats && i < stride; ++i) {
      if (std::fabs(record[i]) > std::numeric_limits<float>::max()) {
        // The values so far are whole records, so this is the output vertex: 6 values at stride 3
        // mean vertex 2.
        fail("vertex ", arrays.values.size() / stride, " has attribute value ",
             record[i], ", beyond the 32-bit floats this format stores");
      }
    }
    arrays.values.insert(arrays.values.end(), record, record + stride);
  }
  arrays.triangle_regions.clear();
  if (!attributes.regions.empty()) {
    arrays.triangle_regions.reserve(arrays.triangles.size());
    // regions share no vertex, so the three corners agree
    for (const auto& t : arrays.triangles) {
      arrays.triangle_regions.push_back(
          attributes.vertex_regions[sources[t[0]]]);
    }
  }
}

std::array<double, 3> triangle_normal(const SurfaceArrays& arrays,
                                      std::size_t triangle) {
  const auto& t = arrays.triangles[triangle];
  const auto& a = arrays.points[t[0]];
  const auto& b = arrays.points[t[1]];
  const auto& c = arrays.points[t[2]];
  const std::array<double, 3> u{{b[0] - a[0], b[1] - a[1], b[2] - a[2]}};
  const std::array<double, 3> v{{c[0] - a[0], c[1] - a[1], c[2] - a[2]}};
  // Cross product of the two edges from a: (0,0,0), (2,0,0), (0,3,0) give (0,0,6), scaled below to
  // (0,0,1). Swapping two corners turns it round.
  std::array<double, 3> n{{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                           u[0] * v[1] - u[1] * v[0]}};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0) {
    for (double& c : n) {
      c /= length;
    }
  }
  return n;
}

}  // namespace host
}  // namespace varnel
