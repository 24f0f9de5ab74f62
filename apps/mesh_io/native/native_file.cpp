#include <memory>
#include <string>

#include <absl/strings/str_cat.h>
#include <absl/strings/strip.h>

#include "files/file_problem.h"
#include "files/input_file.h"
#include "mesh_format.h"
#include "mesh_readers.h"
#include "mesh_writers.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/triangulated_surface_io.h"

// The library's own surface file, read and written by the library itself:
// taken as it is, positions alone.

namespace varnel {
namespace host {
namespace {

// the library names its function and the file; the host says it once
std::string problem_of(const TarnicException& error, absl::string_view function,
                       absl::string_view verb, const std::string& path) {
  absl::string_view message = error.what();
  absl::ConsumePrefix(&message, absl::StrCat("[", function, "] "));
  absl::ConsumePrefix(&message, absl::StrCat(verb, " \"", path, "\": "));
  return std::string(message);
}

}  // namespace

LoadedMesh load_native_file(const std::string& path, AttributeMode,
                            LoadReport& report) {
  check_input_file(path);
  std::unique_ptr<TriangulatedSurface<3>> surface;
  try {
    surface = load_triangulated_surface(path);
  } catch (const TarnicException& error) {
    throw FileProblem(
        problem_of(error, "load_triangulated_surface", "Cannot load", path));
  }
  if (surface->nb_polygons() == 0) {
    fail("the file has no triangles");
  }
  // the format holds any double; the host takes finite points only, as
  // from every other format
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    if (!surface->point(v).is_finite()) {
      fail("vertex ", v, " has a non-finite coordinate (",
           surface->point(v).string(), ")");
    }
  }
  report.nb_file_vertices = surface->nb_vertices();
  report.nb_file_triangles = surface->nb_polygons();
  report.nb_welded_vertices = surface->nb_vertices();
  report.nb_dropped_triangles = 0;
  LoadedMesh loaded;
  loaded.surface = std::move(surface);
  return loaded;
}

void save_native_file(const SurfaceToSave& surface, const FileFormat& row,
                      const std::string& path, SaveReport& report) {
  // the same refusals as the others
  live_arrays(surface.surface, row.floats.coordinates);
  try {
    save_triangulated_surface(surface.surface, path);
  } catch (const TarnicException& error) {
    throw FileProblem(
        problem_of(error, "save_triangulated_surface", "Cannot save", path));
  }
  report.nb_vertices = surface.surface.nb_active_vertices();
  report.nb_triangles = surface.surface.nb_active_polygons();
}

}  // namespace host
}  // namespace varnel
