#pragma once

#include <string>
#include <utility>
#include <vector>

#include <absl/strings/string_view.h>

#include "attributes/vertex_attributes.h"

// OBJ's material libraries (".mtl"): read into materials beside an OBJ
// file, and written beside an OBJ output with texture paths that resolve
// from its folder.

namespace varnel {
namespace host {

/// The materials of a material library's text, in file order: each one's
/// statements as read, its colour ("Kd", "d" or "Tr") and texture
/// ("map_Kd"). Texture files are resolved from `folder` (backslashes read
/// as slashes) and made absolute.
std::vector<MeshMaterial> read_material_library(absl::string_view text,
                                                const std::string& folder);

/// Whether the statement's keyword names a file ("map_Kd", "bump", ...).
bool names_a_texture(absl::string_view keyword);

/// A material library to write beside an OBJ output, and the images it
/// names that the input held in bytes.
struct MaterialLibraryFiles {
  /// "<stem>.mtl" beside the OBJ file.
  std::string path;
  std::string text;
  /// Path and bytes of each image written beside it, "<stem>_image<n>.png".
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>>
      images;
};

/// The library of the materials for the OBJ file at `obj_path`: an OBJ
/// material's statements as read, another's colour and texture as "Kd",
/// "d" and "map_Kd"; every texture file named relative to the OBJ file's
/// folder.
MaterialLibraryFiles material_library_files(
    const std::vector<MeshMaterial>& materials, const std::string& obj_path);

/// The text of the material library at `path`, written beside the OBJ file
/// `from_obj`, once both move beside `to_obj` with the files beside them:
/// files in the old folder are named in the new one, every other texture
/// file from the new folder. Throws FileProblem when it cannot be read.
std::string moved_material_library(const std::string& path,
                                   const std::string& from_obj,
                                   const std::string& to_obj);

/// The media type of the image's bytes: "image/png", "image/jpeg", ... by
/// their signature; empty when unknown.
std::string image_type_of(absl::string_view bytes);

}  // namespace host
}  // namespace varnel
