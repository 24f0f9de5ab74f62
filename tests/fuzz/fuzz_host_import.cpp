// The host's import path: byte 0 picks the file format (OBJ, PLY, STL, OFF,
// glTF, GLB), the other bytes are the file. varnel::host::load_surface either
// refuses it with InputError or answers a sound surface of at least one
// triangle, with finite coordinates and no vertex outside a triangle, that
// agrees with its load report.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <absl/strings/str_cat.h>

#include "mesh_files.h"
#include "support.h"

namespace {

const char* const kExtensions[] = {"obj", "ply", "stl", "off", "gltf", "glb"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace varnel;
  if (size == 0) {
    return 0;
  }
  const std::string path = absl::StrCat(
      fuzz::scratch_directory(), "/input.",
      kExtensions[data[0] % (sizeof kExtensions / sizeof *kExtensions)]);
  fuzz::write_file(path, data + 1, size - 1);
  std::unique_ptr<TriangulatedSurface<3>> surface;
  host::LoadReport report;
  try {
    surface = host::load_surface(path, &report);
  } catch (const host::InputError& error) {
    const std::string message = error.what();
    if (message.find('\n') != std::string::npos) {
      fuzz::fail(absl::StrCat("refusal on more than one line: ", message));
    }
    return 0;
  }
  fuzz::expect_sound(*surface, "the imported surface");
  if (surface->nb_polygons() == 0) {
    fuzz::fail("an imported surface without triangles");
  }
  if (surface->nb_active_vertices() != surface->nb_vertices() ||
      surface->nb_active_polygons() != surface->nb_polygons()) {
    fuzz::fail("the imported surface holds removed elements");
  }
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    if (!surface->point(v).is_finite()) {
      fuzz::fail(absl::StrCat("vertex ", v, " is not finite"));
    }
    if (surface->polygons_around_vertex(v).empty()) {
      fuzz::fail(absl::StrCat("vertex ", v, " is in no triangle"));
    }
  }
  if (report.nb_welded_vertices != surface->nb_vertices() ||
      report.nb_file_triangles - report.nb_dropped_triangles !=
          surface->nb_polygons()) {
    fuzz::fail(absl::StrCat(
        "the report says ", report.nb_welded_vertices, " vertices and ",
        report.nb_file_triangles, " - ", report.nb_dropped_triangles,
        " triangles for a surface of ", surface->nb_vertices(), " and ",
        surface->nb_polygons()));
  }
  return 0;
}
