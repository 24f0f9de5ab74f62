/*
 * Turns OBJ text into a raw mesh in one pass over its lines, then loads the materials its faces
 * may use. Faces may refer to values further down, so they record the largest index they use and
 * the ranges are checked after the last line. Corner entries and regions are appended in step with
 * the polygons that the mesh accepts. Material libraries are opened only by the loader that has a
 * path, and only when attributes are kept; one that cannot be read becomes a warning, not an
 * error.
 */
#include <cmath>
#include <cstdint>
#include <filesystem>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/str_split.h>

#include "content/text_scanner.h"
#include "files/file_problem.h"
#include "mesh_readers.h"
#include "obj/material_library.h"

namespace varnel {
namespace host {
namespace {

namespace fs = std::filesystem;

// "vt" or "vn" values and the largest index a face gave them, checked at
// the end since faces may come before them
struct CornerValues {
  const char* what;  // for messages: "texture coordinate", "normal"
  RawChannel channel;
  // Set once a corner gives an index; a channel that no corner refers to is left out of the mesh.
  bool used = false;
  // 1-based, so valid up to and including the number of entries; 0 until a face gives one.
  std::uint64_t max_index = 0;
  std::size_t max_index_line = 0;
};

// Serves one file: read() moves the mesh and channels out, so it is to be called once.
class ObjReader {
 public:
  explicit ObjReader(absl::string_view content) : scanner_(content, '#') {
    texcoords_.what = "texture coordinate";
    texcoords_.channel.name = "texcoord";
    texcoords_.channel.width = 2;
    normals_.what = "normal";
    normals_.channel.name = "normal";
    normals_.channel.width = 3;
    colors_.name = "color";
    colors_.width = 3;
  }

  RawMesh read() {
    while (scanner_.next_line()) {
      const absl::string_view keyword = scanner_.token();
      if (keyword == "v") {
        read_vertex();
      } else if (keyword == "f" || keyword == "fo") {
        read_face();
      } else if (keyword == "vt") {
        read_values(texcoords_);
      } else if (keyword == "vn") {
        read_values(normals_);
      } else if (keyword == "usemtl") {
        // The group stays in force, as the material does on a "g" line; faces take the pair
        // current when they are read.
        region_.material = std::string(scanner_.rest_of_line());
        has_regions_ = true;
      } else if (keyword == "g") {
        region_.group = std::string(scanner_.rest_of_line());
        has_regions_ = true;
      } else if (keyword == "mtllib") {
        mesh_.material_libraries().emplace_back(
            std::string(scanner_.rest_of_line()), scanner_.line_number());
      }
      // everything else (objects, smoothing groups, points, lines,
      // free-form geometry) has no part in the surface
    }
    const auto nb_vertices = mesh_.points().size();
    // With three vertices in all, "f 1 2 4" fails here; a fourth "v" line after the face would
    // make it valid.
    if (max_index_ > nb_vertices) {
      fail("line ", max_index_line_, ": vertex index ", max_index_,
           " out of range (", nb_vertices, " vertices)");
    }
    for (CornerValues* values : {&texcoords_, &normals_}) {
      if (!values->used) {
        continue;
      }
      const std::size_t nb_entries = values->channel.nb_entries();
      if (values->max_index > nb_entries) {
        fail("line ", values->max_index_line, ": ", values->what, " index ",
             values->max_index, " out of range (", nb_entries, " ",
             values->what, "s)");
      }
      mesh_.channels().push_back(std::move(values->channel));
    }
    // Faces before any "g" or "usemtl" get a region with empty names. When no such statement came
    // at all, that region tells nothing and is removed, and load_obj_file() then skips the
    // libraries.
    if (!has_regions_) {
      mesh_.polygon_regions().clear();
      mesh_.regions().clear();
    }
    if (!colors_.values.empty()) {
      // the points after the last coloured one have none: black
      colors_.values.resize(mesh_.points().size() * 3, 0.);
      mesh_.channels().push_back(std::move(colors_));
    }
    return std::move(mesh_);
  }

 private:
  void read_vertex() {
    auto& points = mesh_.points();
    // NO_ID marks a missing index, so the count stops before a vertex could get that number.
    if (points.size() >= NO_ID - 1) {
      fail("line ", scanner_.line_number(), ": too many vertices");
    }
    RawMesh::Position p;
    for (int c = 0; c < 3; ++c) {
      p[c] = scanner_.number("coordinate");
    }
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      fail("line ", scanner_.line_number(), ": vertex ", points.size() + 1,
           " has a non-finite coordinate (", p[0], " ", p[1], " ", p[2], ")");
    }
    // "v x y z w" has a weight, of no use here; "v x y z r g b" a colour
    absl::InlinedVector<double, 4> rest;
    // Extra values count only if all are finite numbers. Keeping up to four is enough to tell a
    // colour's three from a longer list: "v 0 0 0 1 0 0" is red, but a fourth extra value leaves
    // the vertex without colour.
    bool numbers = true;
    for (absl::string_view token = scanner_.token(); !token.empty();
         token = scanner_.token()) {
      const auto value = parse_double(token);
      numbers = numbers && value && std::isfinite(*value);
      if (numbers && rest.size() < 4) {
        rest.push_back(*value);
      }
    }
    if (numbers && rest.size() == 3) {
      // the points before the first coloured one have none: black
      colors_.values.resize(points.size() * 3, 0.);
      colors_.values.insert(colors_.values.end(), rest.begin(), rest.end());
    }
    // Added after the colour, whose padding counts the points before this one.
    points.push_back(p);
  }

  // "vt u [v [w]]" keeps u and v (v is 0 when missing); "vn x y z"
  void read_values(CornerValues& values) {
    auto& channel = values.channel;
    if (channel.nb_entries() >= NO_ID - 1) {
      fail("line ", scanner_.line_number(), ": too many ", values.what, "s");
    }
    for (int c = 0; c < channel.width; ++c) {
      // Width 2 tells "vt" from "vn": "vt 0.5" gives 0.5 and 0.
      const bool optional = channel.width == 2 && c == 1;
      channel.values.push_back(optional && scanner_.at_line_end()
                                   ? 0.
                                   : scanner_.number(values.what));
    }
  }

  // a 1-based or negative index of a face corner into `nb_read` values
  index_t corner_index(absl::string_view text, std::int64_t nb_read,
                       absl::string_view what, std::uint64_t& max_index,
                       std::size_t& max_index_line) {
    // Text in the form of an integer that still does not parse is too large to hold, so it is
    // reported as out of range, not as malformed. read_face() has already checked the form of
    // vertex indices.
    const auto index = parse_integer(text);
    if (!index && is_integer_text(text)) {
      fail("line ", scanner_.line_number(), ": ", what, " index ", text,
           " out of range (", nb_read, " ", what == "vertex" ? "vertice" : what,
           "s so far)");
    }
    if (!index) {
      fail("line ", scanner_.line_number(), ": face corner has ", what,
           " index ", quoted(text), ", not an integer");
    }
    // negative indices count back from the last one read so far
    const std::int64_t one_based = *index < 0 ? nb_read + 1 + *index : *index;
    // With 8 values read, -1 becomes 8 and -8 becomes 1, while -9 gives 0 and fails. The upper
    // bound keeps the result clear of NO_ID, which stands for a corner without a value.
    if (*index == 0 || one_based < 1 || one_based >= std::int64_t{NO_ID}) {
      fail("line ", scanner_.line_number(), ": ", what, " index ", *index,
           " out of range (", nb_read, " ", what == "vertex" ? "vertice" : what,
           "s so far)");
    }
    // later values may come after the face: checked at the end
    if (static_cast<std::uint64_t>(one_based) > max_index) {
      // The line kept is that of the first face to reach the largest index.
      max_index = static_cast<std::uint64_t>(one_based);
      max_index_line = scanner_.line_number();
    }
    return static_cast<index_t>(one_based - 1);
  }

  index_t corner_values(absl::string_view text, CornerValues& values) {
    // An omitted part does not mark the channel as used, so a file with only "i//n" corners gets
    // no texture coordinates.
    if (text.empty()) {
      return NO_ID;
    }
    values.used = true;
    return corner_index(text,
                        static_cast<std::int64_t>(values.channel.nb_entries()),
                        values.what, values.max_index, values.max_index_line);
  }

  // "i", "i/t", "i//n" or "i/t/n"
  void read_face() {
    corners_.clear();
    texcoord_corners_.clear();
    normal_corners_.clear();
    for (absl::string_view corner = scanner_.token(); !corner.empty();
         corner = scanner_.token()) {
      const std::size_t slash = corner.find('/');
      // "7//3" leaves "/3" after the first slash, hence an empty texture coordinate and normal
      // "3"; "7/2" has no second slash and so no normal. Without any slash, substr() takes the
      // whole corner.
      const absl::string_view vertex = corner.substr(0, slash);
      if (vertex.empty() || !is_integer_text(vertex)) {
        fail("line ", scanner_.line_number(), ": face corner ", quoted(corner),
             " does not start with a vertex index");
      }
      corners_.push_back(
          corner_index(vertex, static_cast<std::int64_t>(mesh_.points().size()),
                       "vertex", max_index_, max_index_line_));
      absl::string_view texcoord, normal;
      if (slash != absl::string_view::npos) {
        const absl::string_view rest = corner.substr(slash + 1);
        const std::size_t second = rest.find('/');
        texcoord = rest.substr(0, second);
        if (second != absl::string_view::npos) {
          normal = rest.substr(second + 1);
        }
      }
      texcoord_corners_.push_back(corner_values(texcoord, texcoords_));
      normal_corners_.push_back(corner_values(normal, normals_));
    }
    // A refused polygon must leave no corner entries or region behind, or those of later polygons
    // would be matched to the wrong ones. Its indices still count in the range checks.
    if (!mesh_.add_polygon(corners_)) {
      return;
    }
    // Both lists grow with each accepted face, NO_ID standing where a corner gave nothing, so they
    // stay parallel.
    auto& t = texcoords_.channel.corner_entries;
    t.insert(t.end(), texcoord_corners_.begin(), texcoord_corners_.end());
    auto& n = normals_.channel.corner_entries;
    n.insert(n.end(), normal_corners_.begin(), normal_corners_.end());
    mesh_.polygon_regions().push_back(region_id());
  }

  // Adds the current region on first use, so regions are numbered by their first accepted face and
  // a pair without faces gets no number. Going back to an earlier pair finds its number again: a,
  // b, a yields 0, 1, 0.
  index_t region_id() {
    auto found = region_ids_.find(region_key());
    if (found != region_ids_.end()) {
      return found->second;
    }
    const auto id = static_cast<index_t>(mesh_.regions().size());
    mesh_.regions().push_back(region_);
    region_ids_.emplace(region_key(), id);
    return id;
  }
  std::pair<std::string, std::string> region_key() const {
    return {region_.group, region_.material};
  }

  TextScanner scanner_;
  RawMesh mesh_;
  // Scratch lists of read_face(), one entry per corner; as members they keep their storage between
  // faces.
  absl::InlinedVector<index_t, 8> corners_;
  absl::InlinedVector<index_t, 8> texcoord_corners_;
  absl::InlinedVector<index_t, 8> normal_corners_;
  std::uint64_t max_index_ = 0;
  std::size_t max_index_line_ = 0;
  CornerValues texcoords_;
  CornerValues normals_;
  RawChannel colors_;  // of each point, once one has a colour
  MeshRegion region_;
  bool has_regions_ = false;
  absl::flat_hash_map<std::pair<std::string, std::string>, index_t> region_ids_;
};

}  // namespace

RawMesh read_obj(absl::string_view content) {
  return ObjReader(content).read();
}

namespace {

// the files an "mtllib" statement names: the whole text when it is a file
// (a name with spaces), else each word
std::vector<std::string> library_files(const std::string& names,
                                       const fs::path& folder) {
  std::error_code error;
  // With an error code, a missing file is a plain "no" and not an exception. The split names are
  // returned unchecked, so read_libraries() can warn of each one it cannot read.
  if (fs::is_regular_file(folder / names, error)) {
    return {(folder / names).lexically_normal().string()};
  }
  std::vector<std::string> files;
  for (const absl::string_view name :
       absl::StrSplit(names, absl::ByAnyChar(" \t"), absl::SkipEmpty())) {
    files.push_back((folder / std::string(name)).lexically_normal().string());
  }
  return files;
}

// the materials of the libraries the file names, the first definition of
// a name counting; a library that cannot be read is a warning
void read_libraries(RawMesh& mesh, const std::string& path,
                    std::vector<std::string>& input_files) {
  const fs::path folder = fs::absolute(path).parent_path();
  // Shared by all the libraries, so a name defined in an earlier one hides the same name in a
  // later one.
  absl::flat_hash_set<std::string> names;
  for (const auto& statement : mesh.material_libraries()) {
    for (const std::string& file : library_files(statement.first, folder)) {
      std::vector<MeshMaterial> materials;
      try {
        // Texture names resolve from the library's own folder: for "mtllib mats/a.mtl" that is
        // "mats", not the OBJ file's folder.
        materials = read_material_library(
            read_input_file(file), fs::path(file).parent_path().string());
      } catch (const FileProblem& problem) {
        mesh.warnings().push_back(absl::StrCat(
            "line ", statement.second, ": material library ", "\"",
            fs::relative(file, folder).string(), "\"", " cannot be read (",
            problem.what(), "): its materials are left out"));
        continue;
      }
      // Recorded after reading, so a library that failed is not listed as an input.
      input_files.push_back(file);
      for (auto& material : materials) {
        if (names.insert(material.name).second) {
          mesh.materials().push_back(std::move(material));
        }
      }
    }
  }
}

}  // namespace

LoadedMesh load_obj_file(const std::string& path, AttributeMode mode,
                         LoadReport& report) {
  RawMesh mesh = read_obj(read_input_file(path));
  std::vector<std::string> input_files{fs::absolute(path).string()};
  // Faces refer to materials through their regions; without these the libraries are not opened and
  // cannot cause warnings.
  if (mode == AttributeMode::keep && !mesh.polygon_regions().empty()) {
    read_libraries(mesh, path, input_files);
  }
  LoadedMesh loaded = weld_loaded(mesh, mode, report);
  // weld_loaded() does not receive this list, so it is attached to the result, in either mode.
  loaded.attributes.input_files = std::move(input_files);
  return loaded;
}

}  // namespace host
}  // namespace varnel
