#include <absl/strings/str_cat.h>
#include <absl/strings/strip.h>

#include "file_problem.h"
#include "float_rounding.h"
#include "mesh_files.h"
#include "mesh_format.h"
#include "mesh_writers.h"
#include "output_file.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/triangulated_surface_io.h"

namespace varnel {
namespace host {
namespace {

std::string written_formats() {
  return absl::StrCat("(written: ", extension_list(FormatSet::written, "."),
                      ")");
}

// the library names its function and the file; the host says it once
std::string problem_of(const TarnicException& error, const std::string& path) {
  absl::string_view message = error.what();
  absl::ConsumePrefix(&message, "[save_triangulated_surface] ");
  absl::ConsumePrefix(&message, absl::StrCat("Cannot save \"", path, "\": "));
  return std::string(message);
}

// one line, when floats move a vertex, naming the formats that would not
void report_rounding(const TriangulatedSurface<3>& surface,
                     const FileFormat& row, SaveReport& report) {
  const FloatRounding rounding = float_rounding(surface);
  report.nb_rounded_vertices = rounding.nb_moved_vertices;
  report.nb_degenerate_triangles = rounding.nb_degenerate_triangles;
  if (rounding.nb_moved_vertices == 0) {
    return;
  }
  report.warnings.push_back(absl::StrCat(
      ".", row.extension, " holds 32-bit floats only: rounding moved ",
      rounding.nb_moved_vertices, " of ", rounding.nb_vertices,
      " vertices off their positions and made ",
      rounding.nb_degenerate_triangles,
      rounding.nb_degenerate_triangles == 1 ? " triangle" : " triangles",
      " degenerate; ", extension_list(FormatSet::exact, ".", ", ", " or "),
      " keep every position exact"));
}

void save(const SurfaceToSave& surface, const std::string& path,
          SaveReport& report) {
  if (path.empty()) {
    fail("empty file name");
  }
  const auto format = format_from_path(path);
  if (!format) {
    fail("unknown extension ", written_formats());
  }
  const FileFormat& row = file_format(*format);
  if (row.save == nullptr) {
    fail(".", row.extension, " files are read, not written ",
         written_formats());
  }
  check_output_path(path);
  // its meshes are each in their own coordinates, not where the nodes put
  // them: any other format would get them misplaced
  if (surface.attributes != nullptr && surface.attributes->gltf &&
      !row.keeps_scene) {
    fail("a glTF scene read whole is written as ",
         extension_list(FormatSet::scenes, ".", ", ", " or "),
         " only; read it without attributes for another format");
  }
  const index_t nb_vertices = row.save(surface, row.floats, path);
  report = SaveReport{};
  report.nb_vertices = nb_vertices;
  if (row.floats.coordinates) {
    report_rounding(surface.surface, row, report);
  }
}

// the report is left as it was when the save fails
void save_reporting(const SurfaceToSave& surface, const std::string& path,
                    SaveReport* report) {
  SaveReport filled;
  naming_the_file<OutputError>(path, "not enough memory to write it",
                               [&] { save(surface, path, filled); });
  if (report != nullptr) {
    *report = std::move(filled);
  }
}

}  // namespace

SurfaceArrays arrays_to_save(const SurfaceToSave& surface, FloatFields floats) {
  SurfaceArrays arrays = live_arrays(surface.surface, floats.coordinates);
  if (surface.attributes != nullptr) {
    attach_attributes(arrays, *surface.attributes, surface.sources,
                      floats.values);
  }
  return arrays;
}

index_t save_native_file(const SurfaceToSave& surface, FloatFields floats,
                         const std::string& path) {
  // the same refusals as the others
  live_arrays(surface.surface, floats.coordinates);
  try {
    save_triangulated_surface(surface.surface, path);
  } catch (const TarnicException& error) {
    throw FileProblem(problem_of(error, path));
  }
  return surface.surface.nb_active_vertices();
}

void check_savable(const TriangulatedSurface<3>& surface,
                   const std::string& path) {
  naming_the_file<OutputError>(path, "not enough memory to check it", [&] {
    const auto format = format_from_path(path);
    if (format && is_writable(*format)) {
      live_arrays(surface, file_format(*format).floats.coordinates);
    }
  });
}

void save_surface(const TriangulatedSurface<3>& surface,
                  const std::string& path, SaveReport* report) {
  save_reporting({surface, nullptr, {}}, path, report);
}

void save_surface(const TriangulatedSurface<3>& surface,
                  const VertexAttributes& attributes,
                  absl::Span<const index_t> sources, const std::string& path,
                  SaveReport* report) {
  save_reporting({surface, &attributes, sources}, path, report);
}

}  // namespace host
}  // namespace varnel
