#pragma once

// The formats' table: one row per file format, from which the file layer's
// dispatch, its checks and every list of extensions are built. Adding a
// format is adding its MeshFormat, its reader and writer, and its row.

#include <string>

#include <absl/strings/string_view.h>
#include <absl/types/span.h>

#include "mesh_files.h"
#include "mesh_writers.h"

namespace varnel {
namespace host {

/// What a format writes beside positions, one bit per word of
/// attribute_names ("texcoord", "normal", "face normals", "color",
/// "regions" and "materials") and "color alpha".
enum CarriedAttribute : unsigned {
  kCarriesTexcoord = 1u << 0,
  kCarriesNormal = 1u << 1,
  kCarriesFaceNormals = 1u << 2,
  kCarriesColor = 1u << 3,
  kCarriesRegions = 1u << 4,
  kCarriesAlpha = 1u << 5,
  kCarriesMaterials = 1u << 6,
};

/// Reads the whole file into a surface, welded as `mode` says (what the
/// vertices carry in `attributes`), and fills the report. Throws
/// FileProblem.
using LoadFile = LoadedMesh (*)(const std::string& path, AttributeMode mode,
                                LoadReport& report);

struct FileFormat;

/// Writes the surface to the file as the row says; fills the report's
/// vertices, files beside and warnings. Throws FileProblem, having written
/// nothing when the surface cannot be written.
using SaveFile = void (*)(const SurfaceToSave& surface, const FileFormat& row,
                          const std::string& path, SaveReport& report);

/// One file format.
struct FileFormat {
  MeshFormat format;
  /// Without the dot; matched in any case.
  absl::string_view extension;
  LoadFile load;
  /// Null for a format that is read only.
  SaveFile save;
  /// Coordinates and attribute values that it stores as 32-bit floats
  /// only: those beyond their range are refused before writing, and a save
  /// reports the vertices that rounding coordinates moves.
  FloatFields floats;
  /// CarriedAttribute bits: what save writes of the attributes.
  unsigned carries;
  /// A glTF scene: read whole with its attributes and written back around
  /// the result, with all it holds (`carries` does not apply to it).
  bool keeps_scene;
};

/// Every format, in the order of MeshFormat.
absl::Span<const FileFormat> file_formats();

/// The row of the format.
const FileFormat& file_format(MeshFormat format);

/// The CarriedAttribute bit of a word of attribute_names; 0 for a channel
/// no format but a kept glTF scene writes (glTF tangents...).
unsigned carried_attribute(absl::string_view name);

}  // namespace host
}  // namespace varnel
