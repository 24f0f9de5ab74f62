#include <absl/strings/match.h>

#include "mesh_files.h"

namespace varnel {
namespace host {
namespace {

struct FormatName {
  MeshFormat format;
  absl::string_view extension;
};

constexpr FormatName kFormats[] = {
    {MeshFormat::obj, "obj"},        {MeshFormat::ply, "ply"},
    {MeshFormat::stl, "stl"},        {MeshFormat::off, "off"},
    {MeshFormat::gltf, "gltf"},      {MeshFormat::glb, "glb"},
    {MeshFormat::native, "tn_tsf3d"}};

}  // namespace

absl::optional<MeshFormat> format_from_path(absl::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const absl::string_view name =
      slash == absl::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // a leading dot starts a hidden name, not an extension
  if (dot == absl::string_view::npos || dot == 0) {
    return absl::nullopt;
  }
  const absl::string_view extension = name.substr(dot + 1);
  for (const auto& known : kFormats) {
    if (absl::EqualsIgnoreCase(extension, known.extension)) {
      return known.format;
    }
  }
  return absl::nullopt;
}

absl::string_view extension_of(MeshFormat format) {
  for (const auto& known : kFormats) {
    if (known.format == format) {
      return known.extension;
    }
  }
  return {};
}

bool is_writable(MeshFormat format) { return format != MeshFormat::off; }

}  // namespace host
}  // namespace varnel
