/*
 * Saves a triangulated surface in the format that the path's extension selects, and can check
 * beforehand whether that would be refused. Both save_surface overloads run the same path: the
 * extension gives a FileFormat row, the row's save function writes the file, and the rounding
 * report follows when the row stores float coordinates. For formats encoded in memory,
 * save_encoded turns the surface into arrays through ArraysToSave, encodes them, and only then
 * touches the disk. Problems are raised through fail, and the caller's report is filled only after
 * everything has succeeded.
 */
#include <cmath>
#include <filesystem>
#include <limits>

#include <absl/strings/str_cat.h>

#include "files/file_problem.h"
#include "files/output_file.h"
#include "float_rounding.h"
#include "gltf/placed_scene.h"
#include "mesh_files.h"
#include "mesh_format.h"
#include "mesh_writers.h"
#include "obj/material_library.h"

namespace varnel {
namespace host {
namespace {

namespace fs = std::filesystem;

std::string quoted_path(const std::string& path) {
  return absl::StrCat("\"", path, "\"");
}

std::string written_formats() {
  return absl::StrCat("(written: ", extension_list(FormatSet::written, "."),
                      ")");
}

// one line, when floats move a vertex, naming the formats that would not
void report_rounding(const TriangulatedSurface<3>& surface,
                     const FileFormat& row, SaveReport& report) {
  const FloatRounding rounding = float_rounding(surface);
  // Both counts are stored before the early return, so the report carries them even when no vertex
  // moved and no warning is added.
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
  // A row without a save function belongs to a format that can be read only, so a known extension
  // is not enough to go on.
  if (row.save == nullptr) {
    fail(".", row.extension, " files are read, not written ",
         written_formats());
  }
  check_output_path(path);
  report = SaveReport{};
  row.save(surface, row, path, report);
  // Has to come after the row's save: save_encoded assigns report.warnings as a whole, which would
  // drop a rounding warning added earlier.
  if (row.floats.coordinates) {
    report_rounding(surface.surface, row, report);
  }
}

// what is written beside an output never replaces a file the input was
// read from
void check_beside(const VertexAttributes& attributes,
                  absl::Span<const std::string> beside) {
  for (const std::string& file : beside) {
    for (const std::string& input : attributes.input_files) {
      std::error_code error;
      // Compares the files themselves rather than their spelling, so a relative path or a link to
      // an input is caught too. With an error code it returns false instead of throwing, so a file
      // that does not exist yet counts as no conflict.
      if (fs::equivalent(file, input, error)) {
        fail("it would replace ", quoted_path(file),
             ", which the input was read from, by the file written beside "
             "it; write the output under another name");
      }
    }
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

// Attributes are attached before the scene is placed, because place_scene works from the arrays
// that already carry them. Without a glTF scene, or when the format keeps the scene itself,
// placed_ stays empty and get() hands out arrays_.
ArraysToSave::ArraysToSave(const SurfaceToSave& surface, const FileFormat& row)
    : arrays_(live_arrays(surface.surface, row.floats.coordinates)) {
  const VertexAttributes* attributes = surface.attributes;
  if (attributes == nullptr) {
    return;
  }
  attach_attributes(arrays_, *attributes, surface.sources, row.floats.values);
  if (!attributes->gltf || row.keeps_scene) {
    return;
  }
  placed_ = place_scene(arrays_, *attributes->gltf);
  // the nodes' transforms may take a point out of range
  for (std::size_t v = 0; v < placed_->arrays.points.size(); ++v) {
    for (const double c : placed_->arrays.points[v]) {
      // The float limit applies only to rows with float coordinates: 1e39 is a finite double but
      // lies above the float maximum of about 3.4e38, so it is refused there and accepted by a
      // format that stores doubles.
      if (!std::isfinite(c) ||
          (row.floats.coordinates &&
           std::fabs(c) > std::numeric_limits<float>::max())) {
        fail("vertex ", v, " is placed by its node at coordinate ", c,
             ", beyond what the format stores");
      }
    }
  }
}

ArraysToSave::~ArraysToSave() = default;

// The reference points into this object, so the ArraysToSave must outlive its use.
const SurfaceArrays& ArraysToSave::get() const {
  return placed_ ? placed_->arrays : arrays_;
}

// Null when no scene was placed, which differs from a placed scene with an empty list.
const std::vector<std::string>* ArraysToSave::placing_warnings() const {
  return placed_ ? &placed_->warnings : nullptr;
}

void save_encoded(const SurfaceToSave& surface, const FileFormat& row,
                  const std::string& path,
                  std::string (*encode)(const SurfaceArrays& arrays,
                                        EncodedOutput& output),
                  index_t (*count)(absl::string_view content),
                  SaveReport& report) {
  const ArraysToSave arrays(surface, row);
  EncodedOutput output{path, {}, {}};
  if (const auto* warnings = arrays.placing_warnings()) {
    // Copied in before encoding, so the encoder receives the placing warnings in the same list it
    // can add its own to.
    output.warnings = *warnings;
  }
  const std::string content = encode(arrays.get(), output);
  std::vector<std::string> beside;
  std::vector<FileToWrite> files;
  for (const auto& file : output.beside) {
    beside.push_back(file.first);
    files.push_back({file.first, *file.second,
                     absl::StrCat(quoted_path(file.first), " beside it")});
  }
  if (surface.attributes != nullptr) {
    // Runs before write_files_replacing, so a clash with an input file stops the save while
    // nothing has been written.
    check_beside(*surface.attributes, beside);
  }
  // the files it names first: the output never names a missing one
  files.push_back({path, content, ""});
  write_files_replacing(files);
  // Counted from the encoded content, since an encoder may write more vertices than there are
  // points: PLY with face normals writes three per triangle, so two triangles sharing an edge have
  // 4 points but 6 vertices.
  report.nb_vertices = count(content);
  report.nb_triangles = static_cast<index_t>(arrays.get().triangles.size());
  report.files_beside = std::move(beside);
  report.warnings = std::move(output.warnings);
}

std::vector<std::string> files_beside(const VertexAttributes& attributes,
                                      MeshFormat format,
                                      const std::string& path) {
  // Only OBJ output with regions gets an answer here; other cases return an empty list, as does an
  // empty material list below.
  if (format != MeshFormat::obj || attributes.regions.empty()) {
    return {};
  }
  std::vector<std::string> ignored;
  // A glTF scene's materials take precedence over the plain list. Their warnings are dropped, as
  // this call only works out file names.
  const std::vector<MeshMaterial> materials =
      attributes.gltf ? gltf_materials(*attributes.gltf, ignored)
                      : attributes.materials;
  if (materials.empty()) {
    return {};
  }
  const MaterialLibraryFiles library = material_library_files(materials, path);
  std::vector<std::string> files{library.path};
  for (const auto& image : library.images) {
    files.push_back(image.first);
  }
  return files;
}

void check_savable(const TriangulatedSurface<3>& surface,
                   const std::string& path,
                   const VertexAttributes* attributes) {
  naming_the_file<OutputError>(path, "not enough memory to check it", [&] {
    const auto format = format_from_path(path);
    if (format && is_writable(*format)) {
      // Called for its checks alone, with the arrays thrown away. An unknown or unwritable format
      // passes silently here and is refused by save.
      live_arrays(surface, file_format(*format).floats.coordinates);
      if (attributes != nullptr) {
        check_beside(*attributes, files_beside(*attributes, *format, path));
      }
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
