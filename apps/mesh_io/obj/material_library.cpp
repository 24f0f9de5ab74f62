/*
 * Parses the text of an OBJ material library into materials and writes materials back as such
 * text. Reading keeps a material in two forms: its statements, each split into text and resolved
 * file name, and the colour and texture drawn from them. Writing uses the statements and falls
 * back on colour and texture when there are none, giving images held in bytes file names of their
 * own. Moving a library chains both halves: read against the old folder, repoint the files that
 * lay in it, write for the new one.
 */
#include "obj/material_library.h"

#include <filesystem>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_replace.h>
#include <absl/strings/str_split.h>

#include "content/number_text.h"
#include "content/text_scanner.h"
#include "files/input_file.h"

namespace varnel {
namespace host {
namespace {

namespace fs = std::filesystem;

// texture options and how many values each takes; -o, -s and -t take up
// to three numbers
struct TextureOption {
  const char* name;
  // 3 also marks the options whose values after the first may be missing: file_name_start() tests
  // for that count.
  int nb_values;
};
constexpr TextureOption kTextureOptions[] = {
    {"-blendu", 1}, {"-blendv", 1},  {"-bm", 1}, {"-boost", 1},  {"-cc", 1},
    {"-clamp", 1},  {"-imfchan", 1}, {"-mm", 2}, {"-texres", 1}, {"-type", 1},
    {"-o", 3},      {"-s", 3},       {"-t", 3},
};

// where the file name starts in the statement's arguments: after the
// options
std::size_t file_name_start(absl::string_view arguments) {
  // Options are consumed from the left until a token is no known option; the name starts there and
  // may hold blanks. For "-s 2 2 wood.png", "-s" takes `at` to 2 and the numbers to 6; "wood.png"
  // is no number, so 7 is returned. Arguments that end without a name give their size.
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < arguments.size() &&
           absl::ascii_isspace(static_cast<unsigned char>(arguments[at]))) {
      ++at;
    }
  };
  // Returns the token without stepping over it; the caller adds its length to `at` on accepting
  // it.
  const auto next_token = [&] {
    skip_blanks();
    const std::size_t end = arguments.find_first_of(" \t\r", at);
    return arguments.substr(at, end == absl::string_view::npos
                                    ? absl::string_view::npos
                                    : end - at);
  };
  for (;;) {
    const std::size_t option_at = (skip_blanks(), at);
    const absl::string_view option = next_token();
    const TextureOption* known = nullptr;
    for (const auto& o : kTextureOptions) {
      if (option == o.name) {
        known = &o;
      }
    }
    if (known == nullptr) {
      return option_at;
    }
    at += option.size();
    for (int v = 0; v < known->nb_values; ++v) {
      const std::size_t value_at = (skip_blanks(), at);
      const absl::string_view value = next_token();
      // the later values of -o, -s and -t are optional numbers
      if (v > 0 && known->nb_values == 3 && !parse_double(value)) {
        at = value_at;
        break;
      }
      at += value.size();
    }
  }
}

// Works on the text of the path, so the file need not exist: "..\tex\a.png" from "/m/obj" becomes
// "/m/tex/a.png". A relative name comes out absolute only if the folder is.
std::string resolved(absl::string_view name, const std::string& folder) {
  // exporters on Windows write backslashes
  const fs::path path(absl::StrReplaceAll(name, {{"\\", "/"}}));
  return (path.is_absolute() ? path : fs::path(folder) / path)
      .lexically_normal()
      .string();
}

// "Kd r [g b]": a single value is grey
absl::optional<std::array<double, 3>> color_of(absl::string_view arguments) {
  std::vector<double> values;
  for (const absl::string_view token :
       absl::StrSplit(arguments, absl::ByAnyChar(" \t\r"), absl::SkipEmpty())) {
    const auto value = parse_double(token);
    if (!value) {
      return absl::nullopt;  // "spectral", "xyz"
    }
    values.push_back(*value);
  }
  if (values.size() == 1) {
    return std::array<double, 3>{{values[0], values[0], values[0]}};
  }
  // No value, two, or more than three are no colour; the caller then leaves the material's colour
  // as it was.
  if (values.size() != 3) {
    return absl::nullopt;
  }
  return std::array<double, 3>{{values[0], values[1], values[2]}};
}

// the last number of the arguments ("d -halo 0.5")
absl::optional<double> last_number(absl::string_view arguments) {
  const std::vector<absl::string_view> tokens =
      absl::StrSplit(arguments, absl::ByAnyChar(" \t\r"), absl::SkipEmpty());
  return tokens.empty() ? absl::nullopt : parse_double(tokens.back());
}

// The subtype serves as extension, "image/ktx2" giving "ktx2"; an empty type has no slash and
// gives "bin".
std::string extension_for(const std::string& mime_type) {
  if (mime_type == "image/jpeg") {
    return "jpg";
  }
  const std::size_t slash = mime_type.find('/');
  return slash == std::string::npos ? "bin" : mime_type.substr(slash + 1);
}

}  // namespace

// A keyword accepted here has its file name stored apart from the statement's text, so that it can
// be named anew from another folder.
bool names_a_texture(absl::string_view keyword) {
  const std::string lower = absl::AsciiStrToLower(keyword);
  return absl::StartsWith(lower, "map_") || lower == "bump" ||
         lower == "disp" || lower == "decal" || lower == "refl" ||
         lower == "norm";
}

std::vector<MeshMaterial> read_material_library(absl::string_view text,
                                                const std::string& folder) {
  std::vector<MeshMaterial> materials;
  // alpha from "Tr" counts only without a "d"
  bool has_dissolve = false;
  TextScanner scanner(text, '#');
  while (scanner.next_line()) {
    const absl::string_view keyword = scanner.token();
    const absl::string_view arguments = scanner.rest_of_line();
    if (keyword == "newmtl") {
      materials.emplace_back();
      materials.back().name = std::string(arguments);
      has_dissolve = false;
      continue;
    }
    if (materials.empty()) {
      continue;  // before any material: belongs to none
    }
    MeshMaterial& material = materials.back();
    MaterialStatement statement{std::string(keyword), ""};
    if (names_a_texture(keyword)) {
      const std::size_t start = file_name_start(arguments);
      const absl::string_view options = arguments.substr(0, start);
      const absl::string_view name =
          absl::StripAsciiWhitespace(arguments.substr(start));
      if (!options.empty()) {
        absl::StrAppend(&statement.text, " ",
                        absl::StripTrailingAsciiWhitespace(options));
      }
      if (!name.empty()) {
        statement.file = resolved(name, folder);
      }
      if (keyword == "map_Kd" && !statement.file.empty()) {
        material.texture = MaterialTexture{statement.file, nullptr, "", -1};
      }
    } else {
      if (!arguments.empty()) {
        absl::StrAppend(&statement.text, " ", arguments);
      }
      // Starting from opaque white lets "Kd" and "d" come in either order: "d 0.5" then "Kd 1 0 0"
      // gives 1 0 0 0.5. The colour is stored only once a value is read, so a material with none
      // stays without a colour.
      std::array<double, 4> color =
          material.color.value_or(std::array<double, 4>{{1., 1., 1., 1.}});
      if (keyword == "Kd") {
        if (const auto rgb = color_of(arguments)) {
          color = {{(*rgb)[0], (*rgb)[1], (*rgb)[2], color[3]}};
          material.color = color;
        }
      } else if (keyword == "d" || (keyword == "Tr" && !has_dissolve)) {
        if (const auto value = last_number(arguments)) {
          // "Tr 0.25" gives alpha 0.75. A readable "d" after it overwrites that, and a "Tr" after
          // such a "d" is passed over, so "d" wins in either order.
          color[3] = keyword == "d" ? *value : 1. - *value;
          material.color = color;
          has_dissolve = has_dissolve || keyword == "d";
        }
      }
    }
    // Kept even when its values gave no colour, so that writing the library gives the line back.
    material.statements.push_back(std::move(statement));
  }
  return materials;
}

std::string moved_material_library(const std::string& path,
                                   const std::string& from_obj,
                                   const std::string& to_obj) {
  const fs::path from = fs::absolute(from_obj).parent_path();
  const fs::path to = fs::absolute(to_obj).parent_path();
  std::vector<MeshMaterial> materials =
      read_material_library(read_input_file(path), from.string());
  const auto move = [&](std::string& file) {
    // Moving from /a to /b, /a/wood.png becomes /b/wood.png and is written "wood.png";
    // /a/tex/wood.png, in a subfolder, stays and is written "../a/tex/wood.png".
    if (!file.empty() && fs::path(file).parent_path() == from) {
      file = (to / fs::path(file).filename()).string();
    }
  };
  // Repointing the statements is enough: a material read from a library has no colour or texture
  // without one, and they are what gets written.
  for (MeshMaterial& material : materials) {
    for (MaterialStatement& statement : material.statements) {
      move(statement.file);
    }
  }
  return material_library_files(materials, to_obj).text;
}

std::string image_type_of(absl::string_view bytes) {
  if (absl::StartsWith(bytes, "\x89PNG")) {
    return "image/png";
  }
  if (absl::StartsWith(bytes, "\xFF\xD8\xFF")) {
    return "image/jpeg";
  }
  if (absl::StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  if (absl::StartsWith(bytes, "\xABKTX 20\xBB")) {
    return "image/ktx2";
  }
  return {};
}

MaterialLibraryFiles material_library_files(
    const std::vector<MeshMaterial>& materials, const std::string& obj_path) {
  // Absolute only to work out relative names; the paths in `files` follow `obj_path` as given.
  const fs::path obj = fs::absolute(obj_path);
  const fs::path folder = obj.parent_path();
  const std::string stem = obj.stem().string();
  MaterialLibraryFiles files;
  files.path = (fs::path(obj_path).parent_path() / (stem + ".mtl")).string();
  // how a file is named from the folder: relative when it can be
  const auto name_of = [&](const std::string& file) {
    std::error_code error;
    const fs::path relative = fs::relative(file, folder, error);
    return error || relative.empty() ? fs::path(file).generic_string()
                                     : relative.generic_string();
  };
  // Materials sharing an image name the same file, which is listed once.
  absl::flat_hash_set<int> images_written;
  // Also queues an image held in bytes for writing: PNG image 2 of "out.obj" becomes
  // "out_image2.png". The caller must make sure that there is a file or bytes, since `bytes` is
  // dereferenced here.
  const auto texture_name = [&](const MaterialTexture& texture) {
    if (!texture.file.empty()) {
      return name_of(texture.file);
    }
    const std::string name = absl::StrCat(
        stem, "_image", texture.image, ".",
        extension_for(texture.mime_type.empty() ? image_type_of(*texture.bytes)
                                                : texture.mime_type));
    if (images_written.insert(texture.image).second) {
      files.images.emplace_back(
          (fs::path(obj_path).parent_path() / name).string(), texture.bytes);
    }
    return name;
  };
  files.text =
      absl::StrCat("# ", materials.size(),
                   materials.size() == 1 ? " material\n" : " materials\n");
  for (const MeshMaterial& material : materials) {
    absl::StrAppend(&files.text, "\nnewmtl ", material.name, "\n");
    for (const MaterialStatement& statement : material.statements) {
      absl::StrAppend(
          &files.text, statement.text, statement.file.empty() ? "" : " ",
          statement.file.empty() ? "" : name_of(statement.file), "\n");
    }
    // The statements already hold the lines that gave the colour and texture; writing these too
    // would repeat them.
    if (!material.statements.empty()) {
      continue;
    }
    if (material.color) {
      const auto& c = *material.color;
      absl::StrAppend(&files.text, "Kd ", shortest_text(c[0]), " ",
                      shortest_text(c[1]), " ", shortest_text(c[2]), "\nd ",
                      shortest_text(c[3]), "\n");
    }
    if (material.texture &&
        (!material.texture->file.empty() || material.texture->bytes)) {
      absl::StrAppend(&files.text, "map_Kd ", texture_name(*material.texture),
                      "\n");
    }
  }
  return files;
}

}  // namespace host
}  // namespace varnel
