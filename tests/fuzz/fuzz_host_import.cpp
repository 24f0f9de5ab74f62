// The host's import path: byte 0 picks the file format (OBJ, PLY, STL, OFF,
// glTF, GLB), the other bytes are the file. varnel::host::load_surface either
// refuses it with InputError or answers a sound surface of at least one
// triangle, with finite coordinates and no vertex outside a triangle, that
// agrees with its load report. With attributes kept (load_mesh), the same,
// one attribute record per vertex, and a file written back from it (with
// its attributes, in its own format) that loads again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>

#include "mesh_files.h"
#include "mesh_format.h"
#include "support.h"

namespace {

// the formats with readers of their own, in the table's order, so that a
// byte of the corpus keeps its meaning
const std::vector<varnel::host::MeshFormat>& read_formats() {
  static const auto* formats = [] {
    auto* list = new std::vector<varnel::host::MeshFormat>;
    for (const auto& row : varnel::host::file_formats()) {
      if (row.format != varnel::host::MeshFormat::native) {
        list->push_back(row.format);
      }
    }
    return list;
  }();
  return *formats;
}

void check_kept_attributes(const std::string& path) {
  using namespace varnel;
  host::LoadedMesh mesh;
  try {
    mesh = host::load_mesh(path, host::AttributeMode::keep);
  } catch (const host::InputError& error) {
    const std::string message = error.what();
    if (message.find('\n') != std::string::npos) {
      fuzz::fail(absl::StrCat("refusal on more than one line: ", message));
    }
    return;
  }
  fuzz::expect_sound(*mesh.surface, "the surface with attributes");
  const auto& attributes = mesh.attributes;
  const index_t nb_vertices = mesh.surface->nb_vertices();
  if (attributes.values.size() != attributes.stride() * nb_vertices ||
      (!attributes.regions.empty() &&
       attributes.vertex_regions.size() != nb_vertices)) {
    fuzz::fail("the attributes do not hold one record per vertex");
  }
  const auto format = host::format_from_path(path);
  if (!format || !host::is_writable(*format)) {
    return;
  }
  std::vector<index_t> sources(nb_vertices);
  for (index_t v = 0; v < nb_vertices; ++v) {
    sources[v] = v;
  }
  const std::string copy = absl::StrCat(fuzz::scratch_directory(), "/copy.",
                                        host::extension_of(*format));
  try {
    host::save_surface(*mesh.surface, attributes, sources, copy);
  } catch (const host::OutputError&) {
    return;  // refused before writing, as for a coordinate beyond floats
  }
  try {
    host::load_mesh(copy, host::AttributeMode::keep);
  } catch (const host::InputError& error) {
    // coordinates rounded to 32-bit floats may make every triangle flat:
    // the file holds what was asked of it
    const bool flattened_by_floats =
        host::file_format(*format).floats.coordinates &&
        std::string(error.what()).find("no triangles left") !=
            std::string::npos;
    if (!flattened_by_floats) {
      fuzz::fail(absl::StrCat("a written file does not load: ", error.what()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace varnel;
  if (size == 0) {
    return 0;
  }
  const auto& formats = read_formats();
  const std::string path =
      absl::StrCat(fuzz::scratch_directory(), "/input.",
                   host::extension_of(formats[data[0] % formats.size()]));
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
  check_kept_attributes(path);
  return 0;
}
