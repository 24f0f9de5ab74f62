/*
 * Keeps a table with one row per file format, holding its loader, its saver, which of its values
 * are 32-bit floats and which attributes it carries, and answers questions about formats from it.
 * format_from_path finds a row by extension, file_format uses the enum value as an index, and
 * extension_list walks the rows in order, keeping those that in_set accepts. A new format needs
 * its row at the position of its enumerator.
 */
#include "mesh_format.h"

#include <iterator>
#include <vector>

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include "mesh_readers.h"
#include "written_vertices.h"

namespace varnel {
namespace host {
namespace {

constexpr unsigned kPlyCarries = kCarriesTexcoord | kCarriesNormal |
                                 kCarriesFaceNormals | kCarriesColor |
                                 kCarriesAlpha;
// OBJ colours are "v x y z r g b"
constexpr unsigned kObjCarries =
    (kPlyCarries & ~kCarriesAlpha) | kCarriesRegions | kCarriesMaterials;
// Face normals are the one bit that PLY has beyond these.
constexpr unsigned kOffCarries =
    kCarriesTexcoord | kCarriesNormal | kCarriesColor | kCarriesAlpha;
constexpr unsigned kGltfCarries =
    kPlyCarries | kCarriesRegions | kCarriesMaterials;

// in the order of MeshFormat, which is the order of every list. PLY writes
// coordinates as doubles where floats would move them, its other values as
// floats; OBJ and OFF write text, every double exact
constexpr FloatFields kExact{false, false};
constexpr FloatFields kFloatValues{false, true};
constexpr FloatFields kFloats{true, true};
constexpr FileFormat kFormats[] = {
    // format, extension, load, save, floats, carries, keeps_scene
    {MeshFormat::obj, "obj", load_obj_file, save_file<encode_obj, obj_vertices>,
     kExact, kObjCarries, false},
    {MeshFormat::ply, "ply", load_file<read_ply>,
     save_file<encode_ply, ply_vertices>, kFloatValues, kPlyCarries, false},
    {MeshFormat::stl, "stl", load_file<read_stl>,
     save_file<encode_stl, stl_vertices>, kFloats, 0, false},
    {MeshFormat::off, "off", load_file<read_off>,
     save_file<encode_off, off_vertices>, kExact, kOffCarries, false},
    {MeshFormat::gltf, "gltf", load_scene_file,
     save_file<encode_gltf, gltf_vertices>, kFloats, kGltfCarries, true},
    {MeshFormat::glb, "glb", load_scene_file,
     save_file<encode_glb, glb_vertices>, kFloats, kGltfCarries, true},
    {MeshFormat::native, "tn_tsf3d", load_native_file, save_native_file, kExact,
     0, false},
};

// file_format looks a row up by its MeshFormat
constexpr bool in_format_order() {
  // Evaluated at compile time: swapping two rows, or leaving one out in the middle, stops the
  // build instead of letting file_format return another format's row.
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<std::size_t>(kFormats[i].format) != i) {
      return false;
    }
  }
  return true;
}
static_assert(in_format_order(), "kFormats is in the order of MeshFormat");

struct CarriedName {
  absl::string_view name;
  CarriedAttribute bit;
};

constexpr CarriedName kCarriedNames[] = {
    {"texcoord", kCarriesTexcoord},        {"normal", kCarriesNormal},
    {"face normals", kCarriesFaceNormals}, {"color", kCarriesColor},
    {"regions", kCarriesRegions},          {"color alpha", kCarriesAlpha},
    {"materials", kCarriesMaterials},
};

bool in_set(const FileFormat& row, FormatSet set) {
  switch (set) {
    case FormatSet::all:
      return true;
    case FormatSet::written:
      return row.save != nullptr;
    case FormatSet::scenes:
      return row.keeps_scene;
    case FormatSet::interchange:
      return row.format != MeshFormat::native;
    // Coordinates written as doubles or as text count as exact, so the OBJ, PLY and OFF rows pass,
    // while STL, glTF and GLB hold floats.
    case FormatSet::exact:
      return row.save != nullptr && !row.floats.coordinates &&
             row.format != MeshFormat::native;
  }
  // Reached only by a value that is no enumerator, since each case returns.
  return false;
}

}  // namespace

absl::Span<const FileFormat> file_formats() { return kFormats; }

const FileFormat& file_format(MeshFormat format) {
  // The enum value is used as the index without a bounds check, so the format has to be one of the
  // enumerators.
  return kFormats[static_cast<std::size_t>(format)];
}

unsigned carried_attribute(absl::string_view name) {
  for (const auto& carried : kCarriedNames) {
    if (carried.name == name) {
      return carried.bit;
    }
  }
  // An unknown name gives no bit, so testing a format's mask with the result finds nothing set.
  return 0;
}

absl::optional<MeshFormat> format_from_path(absl::string_view path) {
  // The folders are cut off first so that their dots do not count: "run.1/part" has no extension,
  // while "run.1/part.v2.STL" gives "STL", which matches the stl row whatever its case. A name
  // ending in a dot gives an empty extension, which matches no row.
  const std::size_t slash = path.find_last_of('/');
  const absl::string_view name =
      slash == absl::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // a leading dot starts a hidden name, not an extension
  if (dot == absl::string_view::npos || dot == 0) {
    return absl::nullopt;
  }
  const absl::string_view extension = name.substr(dot + 1);
  for (const auto& row : kFormats) {
    if (absl::EqualsIgnoreCase(extension, row.extension)) {
      return row.format;
    }
  }
  return absl::nullopt;
}

absl::string_view extension_of(MeshFormat format) {
  return file_format(format).extension;
}

bool is_writable(MeshFormat format) {
  return file_format(format).save != nullptr;
}

std::string extension_list(FormatSet set, absl::string_view dot,
                           absl::string_view separator,
                           absl::string_view last) {
  std::vector<absl::string_view> extensions;
  for (const auto& row : kFormats) {
    if (in_set(row, set)) {
      extensions.push_back(row.extension);
    }
  }
  std::string list;
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) {
      // The last separator replaces the usual one before the final entry: the interchange set with
      // ".", ", " and " or " gives ".obj, .ply, .stl, .off, .gltf or .glb". A single entry gets
      // neither, and an empty set gives an empty string.
      absl::StrAppend(&list, i + 1 == extensions.size() ? last : separator);
    }
    absl::StrAppend(&list, dot, extensions[i]);
  }
  return list;
}

}  // namespace host
}  // namespace varnel
