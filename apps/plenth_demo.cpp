// Builds a surface, registers the module as a host would and simplifies the
// surface: a flat 64 × 64 grid, or with --sphere N the unit sphere projected
// from a cube of N × N squares a face (12·N² triangles), timed. The sphere
// is made with square roots alone, which IEEE 754 rounds the same way
// everywhere: the same input bit for bit on every platform.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/mesh/surface/surface_generators.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "varnel/plenth_qem_proxy.h"

namespace {

using varnel::index_t;
using varnel::Point;
using varnel::TriangulatedSurface;

std::unique_ptr<TriangulatedSurface<3>> grid() {
  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = varnel::TriangulatedSurfaceBuilder<3>::create(*surface);
  const index_t n = 64;
  for (index_t j = 0; j <= n; ++j) {
    for (index_t i = 0; i <= n; ++i) {
      builder->create_vertex(Point<3>{{double(i) / n, double(j) / n, 0.}});
    }
  }
  for (index_t j = 0; j < n; ++j) {
    for (index_t i = 0; i < n; ++i) {
      const index_t v = j * (n + 1) + i;
      builder->create_triangle({{v, v + 1, v + n + 2}});
      builder->create_triangle({{v, v + n + 2, v + n + 1}});
    }
  }
  return surface;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel;
  long resolution = 0;
  if (argc == 3 && std::strcmp(argv[1], "--sphere") == 0) {
    char* end = nullptr;
    resolution = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || resolution < 1 || resolution > 4096) {
      std::fprintf(stderr, "plenth-demo: --sphere takes 1 to 4096, not '%s'\n",
                   argv[2]);
      return 2;
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: plenth-demo [--sphere N]\n");
    return 2;
  }
  try {
    PlenthQEMProxyLibrary::initialize();
    // a rounded box whose radius is the whole box is the projected cube
    auto surface = resolution > 0 ? create_rounded_box(
                                        static_cast<index_t>(resolution), 1.)
                                  : grid();
    std::printf("input: %u vertices, %u triangles\n", surface->nb_vertices(),
                surface->nb_polygons());
    const auto start = std::chrono::steady_clock::now();
    simplify(*surface);
    const std::chrono::duration<double> seconds =
        std::chrono::steady_clock::now() - start;
    std::printf("output: %u vertices, %u triangles\n", surface->nb_vertices(),
                surface->nb_polygons());
    std::printf("simplify: %.3f s\n", seconds.count());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plenth-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
