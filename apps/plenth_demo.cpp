// Builds a small surface, registers the module as a host would and
// simplifies the surface.
#include <cstdio>

#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "varnel/plenth_qem_proxy.h"

// Runs the simplifier on a flat unit square split into 64 by 64 cells, which makes 4225 vertices
// and 8192 triangles. simplify changes the surface in place, so both prints read the same object.
int main() {
  using namespace varnel;
  PlenthQEMProxyLibrary::initialize();
  TriangulatedSurface<3> surface;
  auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
  const index_t n = 64;
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      builder->create_vertex(Point<3>{{double(i) / n, double(j) / n, 0.}});
    }
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      // Rows are n + 1 vertices apart. The first cell becomes triangles (0, 1, 66) and (0, 66,
      // 65), both wound the same way.
      const index_t v = j * (n + 1) + i;
      builder->create_triangle({{v, v + 1, v + n + 2}});
      builder->create_triangle({{v, v + n + 2, v + n + 1}});
    }
  }
  std::printf("input: %u vertices, %u triangles\n", surface.nb_vertices(),
              surface.nb_polygons());
  simplify(surface);
  std::printf("output: %u vertices, %u triangles\n", surface.nb_vertices(),
              surface.nb_polygons());
  return 0;
}
