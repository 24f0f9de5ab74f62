// Uses the installed module the way a host does: register it, hand it a
// surface, and exit 0 only when simplify answers true.
#include <array>
#include <cstdio>
#include <exception>

#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "varnel/plenth_qem_proxy.h"

int main() {
  using namespace varnel;
  try {
    PlenthQEMProxyLibrary::initialize();

    // a closed octahedron, faces oriented outwards
    TriangulatedSurface<3> surface;
    auto builder = TriangulatedSurfaceBuilder<3>::create(surface);
    const std::array<double, 3> corners[] = {{1., 0., 0.},  {-1., 0., 0.},
                                             {0., 1., 0.},  {0., -1., 0.},
                                             {0., 0., 1.},  {0., 0., -1.}};
    for (const auto& corner : corners) {
      builder->create_vertex(Point<3>{corner});
    }
    const std::array<index_t, 3> faces[] = {{{0, 2, 4}}, {{2, 1, 4}},
                                            {{1, 3, 4}}, {{3, 0, 4}},
                                            {{2, 0, 5}}, {{1, 2, 5}},
                                            {{3, 1, 5}}, {{0, 3, 5}}};
    for (const auto& face : faces) {
      builder->create_triangle(face);
    }
    // simplify edits through a builder of its own
    builder.reset();

    std::printf("consumer: input %u vertices, %u triangles\n",
                surface.nb_vertices(), surface.nb_polygons());
    if (!simplify(surface)) {
      std::fprintf(stderr, "consumer: simplify answered false\n");
      return 1;
    }
    std::printf("consumer: output %u vertices, %u triangles\n",
                surface.nb_vertices(), surface.nb_polygons());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "consumer: %s\n", e.what());
    return 1;
  }
  return 0;
}
