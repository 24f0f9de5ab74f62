#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/strip.h>

#include "file_problem.h"
#include "gltf_document.h"
#include "mesh_files.h"
#include "mesh_writers.h"
#include "output_file.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/triangulated_surface_io.h"

namespace varnel {
namespace host {
namespace {

constexpr const char* kWritten =
    "(written: .obj, .ply, .stl, .gltf, .glb, .tn_tsf3d)";

bool stores_floats(MeshFormat format) {
  return format != MeshFormat::obj && format != MeshFormat::native;
}

// the library names its function and the file; the host says it once
std::string problem_of(const TarnicException& error, const std::string& path) {
  absl::string_view message = error.what();
  absl::ConsumePrefix(&message, "[save_triangulated_surface] ");
  absl::ConsumePrefix(&message, absl::StrCat("Cannot save \"", path, "\": "));
  return std::string(message);
}

void save(const TriangulatedSurface<3>& surface, const std::string& path,
          const VertexAttributes* attributes,
          absl::Span<const index_t> sources) {
  if (path.empty()) {
    fail("empty file name");
  }
  const auto format = format_from_path(path);
  if (!format) {
    fail("unknown extension ", kWritten);
  }
  if (!is_writable(*format)) {
    fail(".", extension_of(*format), " files are read, not written ", kWritten);
  }
  check_output_path(path);
  // its meshes are each in their own coordinates, not where the nodes put
  // them: any other format would get them misplaced
  if (attributes != nullptr && attributes->gltf &&
      *format != MeshFormat::gltf && *format != MeshFormat::glb) {
    fail(
        "a glTF scene read whole is written as .gltf or .glb only; read it "
        "without attributes for another format");
  }
  if (*format == MeshFormat::native) {
    live_arrays(surface, false);  // the same refusals as the other formats
    try {
      save_triangulated_surface(surface, path);
    } catch (const TarnicException& error) {
      throw FileProblem(problem_of(error, path));
    }
    return;
  }
  SurfaceArrays arrays = live_arrays(surface, stores_floats(*format));
  if (attributes != nullptr) {
    attach_attributes(arrays, *attributes, sources, stores_floats(*format));
  }
  switch (*format) {
    case MeshFormat::obj:
      write_file_replacing(path, encode_obj(arrays));
      break;
    case MeshFormat::ply:
      write_file_replacing(path, encode_ply(arrays));
      break;
    case MeshFormat::gltf:
    case MeshFormat::glb:
      if (attributes != nullptr && attributes->gltf) {
        write_file_replacing(path,
                             encode_gltf_document(*attributes->gltf, arrays,
                                                  *format == MeshFormat::glb));
        break;
      }
      write_file_replacing(path, encode_with_assimp(arrays, *format));
      break;
    default:
      write_file_replacing(path, encode_with_assimp(arrays, *format));
  }
}

}  // namespace

void check_savable(const TriangulatedSurface<3>& surface,
                   const std::string& path) {
  naming_the_file<OutputError>(path, "not enough memory to check it", [&] {
    const auto format = format_from_path(path);
    if (format && is_writable(*format)) {
      live_arrays(surface, stores_floats(*format));
    }
  });
}

void save_surface(const TriangulatedSurface<3>& surface,
                  const std::string& path) {
  naming_the_file<OutputError>(path, "not enough memory to write it",
                               [&] { save(surface, path, nullptr, {}); });
}

void save_surface(const TriangulatedSurface<3>& surface,
                  const VertexAttributes& attributes,
                  absl::Span<const index_t> sources, const std::string& path) {
  naming_the_file<OutputError>(path, "not enough memory to write it", [&] {
    save(surface, path, &attributes, sources);
  });
}

}  // namespace host
}  // namespace varnel
