/*
 * Picks the writer for a surface from the extension of its path and turns down what that writer
 * could not store. Both save_surface overloads end in save, which makes its checks before calling
 * the format's own save function from the format table. arrays_to_save and save_native_file serve
 * such functions: the first prepares plain arrays with their attributes, the second hands the
 * surface to the library's own file format. The public entry points run inside naming_the_file
 * with OutputError, which is given the path and a text for running out of memory.
 */
#include <absl/strings/str_cat.h>
#include <absl/strings/strip.h>

#include "file_problem.h"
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
  // A view into the exception's own text, so it is copied to a string before returning. A prefix
  // that does not match is left in place.
  absl::string_view message = error.what();
  absl::ConsumePrefix(&message, "[save_triangulated_surface] ");
  absl::ConsumePrefix(&message, absl::StrCat("Cannot save \"", path, "\": "));
  return std::string(message);
}

// The path is checked before the writer runs, so a bad destination is refused before any encoding
// work.
void save(const SurfaceToSave& surface, const std::string& path) {
  if (path.empty()) {
    fail("empty file name");
  }
  const auto format = format_from_path(path);
  if (!format) {
    fail("unknown extension ", written_formats());
  }
  const FileFormat& row = file_format(*format);
  // A null save marks a format that can only be read.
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
  row.save(surface, row.stores_floats, path);
}

}  // namespace

// `as_floats` must be the same for the surface and its attributes, so it is passed to both steps.
// Without attributes the arrays hold the surface alone.
SurfaceArrays arrays_to_save(const SurfaceToSave& surface, bool as_floats) {
  SurfaceArrays arrays = live_arrays(surface.surface, as_floats);
  if (surface.attributes != nullptr) {
    attach_attributes(arrays, *surface.attributes, surface.sources, as_floats);
  }
  return arrays;
}

void save_native_file(const SurfaceToSave& surface, bool as_floats,
                      const std::string& path) {
  // The result is dropped; the call is made for the errors it raises.
  live_arrays(surface.surface, as_floats);  // the same refusals as the others
  try {
    save_triangulated_surface(surface.surface, path);
  } catch (const TarnicException& error) {
    throw FileProblem(problem_of(error, path));
  }
}

// Tries the conversion to arrays without writing a file. An unknown or read-only extension passes
// silently here; save is what refuses it.
void check_savable(const TriangulatedSurface<3>& surface,
                   const std::string& path) {
  naming_the_file<OutputError>(path, "not enough memory to check it", [&] {
    const auto format = format_from_path(path);
    if (format && is_writable(*format)) {
      live_arrays(surface, file_format(*format).stores_floats);
    }
  });
}

void save_surface(const TriangulatedSurface<3>& surface,
                  const std::string& path) {
  naming_the_file<OutputError>(path, "not enough memory to write it", [&] {
    // Null attributes skip both the glTF scene check and attach_attributes, so the empty sources
    // are not used.
    save({surface, nullptr, {}}, path);
  });
}

void save_surface(const TriangulatedSurface<3>& surface,
                  const VertexAttributes& attributes,
                  absl::Span<const index_t> sources, const std::string& path) {
  naming_the_file<OutputError>(path, "not enough memory to write it", [&] {
    save({surface, &attributes, sources}, path);
  });
}

}  // namespace host
}  // namespace varnel
