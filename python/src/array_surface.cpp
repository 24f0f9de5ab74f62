/*
 * Converts between flat coordinate and index arrays and the mesh library's surface. On the way in,
 * all input is checked before anything is built, so a refusal leaves no half-made surface. On the
 * way out, removed elements are skipped and the remaining vertices get consecutive numbers, which
 * the triangles are then rewritten to use.
 */
#include "array_surface.h"

#include <cmath>
#include <stdexcept>

#include <absl/strings/str_cat.h>

#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace python {
namespace {

// Joins the pieces into one message; never returns, so the checks need no else branch.
template <typename... Args>
[[noreturn]] void refuse(const Args&... pieces) {
  throw std::invalid_argument(absl::StrCat(pieces...));
}

}  // namespace

std::unique_ptr<TriangulatedSurface<3>> surface_from_arrays(
    absl::Span<const double> xyz, absl::Span<const std::int64_t> corners) {
  const std::size_t nb_vertices = xyz.size() / 3;
  const std::size_t nb_triangles = corners.size() / 3;
  // NO_ID is reserved as the "no element" mark, so valid ids must stay below it. This also makes
  // the later casts to index_t lossless.
  if (nb_vertices >= NO_ID) {
    refuse("too many vertices: ", nb_vertices);
  }
  if (nb_triangles >= NO_ID) {
    refuse("too many faces: ", nb_triangles);
  }
  if (nb_triangles == 0) {
    refuse("no faces: the mesh has no triangle to simplify");
  }
  for (std::size_t v = 0; v < nb_vertices; ++v) {
    const double* p = &xyz[3 * v];
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      refuse("vertex ", v, " has a non-finite coordinate (", p[0], " ", p[1],
             " ", p[2], ")");
    }
  }
  for (std::size_t t = 0; t < nb_triangles; ++t) {
    const std::int64_t* c = &corners[3 * t];
    for (int k = 0; k < 3; ++k) {
      // Checked in 64 bits, before narrowing: an index of 2³² would otherwise turn into 0 and pass
      // as a valid vertex.
      if (c[k] < 0 || static_cast<std::uint64_t>(c[k]) >= nb_vertices) {
        refuse("face ", t, " has vertex index ", c[k], ", out of range (",
               nb_vertices, " vertices)");
      }
    }
    if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) {
      refuse("face ", t, " repeats a vertex (", c[0], " ", c[1], " ", c[2],
             ")");
    }
  }

  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  const auto n = static_cast<index_t>(nb_vertices);
  builder->reserve(n, static_cast<index_t>(nb_triangles));
  builder->create_vertices(n);
  for (index_t v = 0; v < n; ++v) {
    builder->set_point(v,
                       Point<3>{{xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]}});
  }
  for (std::size_t t = 0; t < nb_triangles; ++t) {
    builder->create_triangle({{static_cast<index_t>(corners[3 * t]),
                               static_cast<index_t>(corners[3 * t + 1]),
                               static_cast<index_t>(corners[3 * t + 2])}});
  }
  return surface;
}

SurfaceRows rows_of(const TriangulatedSurface<3>& surface,
                    const std::vector<index_t>& sources) {
  SurfaceRows rows;
  // Copied without filtering: the caller's entries must already follow the order in which live
  // vertices are visited below.
  rows.source.assign(sources.begin(), sources.end());
  // With vertex 1 of four removed, this becomes 0, NO_ID, 1, 2, and a triangle (0, 2, 3) is
  // written as (0, 1, 2). The vertex pass has to finish first, since a triangle may refer to any
  // vertex.
  std::vector<index_t> renumbered(surface.nb_vertices(), NO_ID);
  index_t next = 0;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (surface.is_vertex_removed(v)) {
      continue;
    }
    renumbered[v] = next++;
    const auto& p = surface.point(v).values();
    rows.xyz.insert(rows.xyz.end(), p.begin(), p.end());
  }
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    for (const index_t corner : surface.polygon_vertices(t)) {
      rows.corners.push_back(renumbered[corner]);
    }
  }
  return rows;
}

}  // namespace python
}  // namespace varnel
