#include <algorithm>
#include <cmath>
#include <cstdint>

#include <absl/container/inlined_vector.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/strip.h>

#include "content/text_scanner.h"
#include "files/file_problem.h"
#include "mesh_readers.h"

namespace varnel {
namespace host {
namespace {

// what follows the position on a vertex line, in this order
struct VertexData {
  bool normal = false;    // N: nx ny nz
  bool color = false;     // C: r g b [a]
  bool texcoord = false;  // ST: s t
};

// "[ST][C][N][4][n]OFF"; 4D and nD are refused
VertexData check_keyword(absl::string_view keyword) {
  if (!absl::EndsWith(keyword, "OFF")) {
    fail("not an OFF file: it does not start with \"OFF\"");
  }
  absl::string_view prefix = keyword.substr(0, keyword.size() - 3);
  VertexData data;
  data.texcoord = absl::ConsumePrefix(&prefix, "ST");
  data.color = absl::ConsumePrefix(&prefix, "C");
  data.normal = absl::ConsumePrefix(&prefix, "N");
  if (absl::StrContains(prefix, "4") || absl::StrContains(prefix, "n")) {
    fail("only 3D OFF files can be read, not ", quoted(keyword));
  }
  if (!prefix.empty()) {
    fail("not an OFF file: unknown header keyword ", quoted(keyword));
  }
  return data;
}

// a channel of each point; `width` 0 until the first line says it
RawChannel point_channel(const char* name, int width, std::size_t expected) {
  RawChannel channel;
  channel.name = name;
  channel.width = width;
  channel.values.reserve(expected * std::max(width, 3));
  return channel;
}

// colours are bytes (0 to 255) when every one is written as an integer and
// one is above 1, else numbers from 0 to 1, as other readers take them
void settle_color_kind(RawChannel& colors, bool all_integers) {
  colors.bytes =
      all_integers && std::any_of(colors.values.begin(), colors.values.end(),
                                  [](double c) { return c > 1.; });
}

index_t count(const TextScanner& scanner, absl::string_view token,
              absl::string_view what) {
  const auto value = parse_integer(token);
  if (token.empty()) {
    fail("line ", scanner.line_number(), ": missing ", what);
  }
  if (!value || *value < 0 || *value >= std::int64_t{NO_ID}) {
    fail("line ", scanner.line_number(), ": bad ", what, " ", quoted(token));
  }
  return static_cast<index_t>(*value);
}

[[noreturn]] void truncated(std::size_t done, index_t declared,
                            absl::string_view what) {
  fail("truncated: the file ends after ", done, " of the ", declared, " ", what,
       " the header declares");
}

struct OffCounts {
  index_t nb_vertices;
  index_t nb_faces;
};

// the counts follow the keyword, on its line or the next one
OffCounts read_counts(TextScanner& scanner) {
  absl::string_view first = scanner.token();
  if (first == "BINARY") {
    fail("binary OFF files cannot be read");
  }
  if (first.empty()) {
    if (!scanner.next_line()) {
      fail("truncated: the file ends before the vertex and face counts");
    }
    first = scanner.token();
  }
  const index_t nb_vertices = count(scanner, first, "vertex count");
  return {nb_vertices, count(scanner, scanner.token(), "face count")};
}

// the vertex lines: a position, then normals, colours and texture
// coordinates as the keyword says
class VertexLines {
 public:
  VertexLines(const VertexData& data, std::size_t expected)
      : data_(data),
        normals_(point_channel("normal", 3, data.normal ? expected : 0)),
        colors_(point_channel("color", 0, data.color ? expected : 0)),
        texcoords_(point_channel("texcoord", 2, data.texcoord ? expected : 0)) {
  }

  // the line of vertex v, the scanner on it
  void read(TextScanner& scanner, index_t v, RawMesh& mesh) {
    RawMesh::Position p;
    for (int c = 0; c < 3; ++c) {
      p[c] = scanner.number("coordinate");
    }
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      fail("line ", scanner.line_number(), ": vertex ", v,
           " has a non-finite coordinate (", p[0], " ", p[1], " ", p[2], ")");
    }
    mesh.points().push_back(p);
    for (int c = 0; data_.normal && c < 3; ++c) {
      normals_.values.push_back(scanner.number("normal"));
    }
    if (data_.color || data_.texcoord) {
      read_colour_and_texcoords(scanner, v);
    }  // else anything after is no part of the format: ignored
  }

  // the channels that have values, into the mesh
  void add_channels(RawMesh& mesh) {
    for (RawChannel* channel : {&normals_, &colors_, &texcoords_}) {
      if (!channel->values.empty()) {
        if (channel == &colors_) {
          settle_color_kind(colors_, integer_colors_);
        }
        mesh.channels().push_back(std::move(*channel));
      }
    }
  }

 private:
  // 3 or 4 colour values, as many on every line, then 2 texture
  // coordinates
  void read_colour_and_texcoords(TextScanner& scanner, index_t v) {
    rest_.clear();
    for (absl::string_view token = scanner.token(); !token.empty();
         token = scanner.token()) {
      rest_.push_back(token);
    }
    const std::size_t nb_texcoords = data_.texcoord ? 2 : 0;
    const std::size_t nb_colors =
        rest_.size() >= nb_texcoords ? rest_.size() - nb_texcoords : 0;
    if (data_.color &&
        (nb_colors < 3 || nb_colors > 4 ||
         (colors_.width != 0 &&
          nb_colors != static_cast<std::size_t>(colors_.width)))) {
      fail("line ", scanner.line_number(), ": vertex ", v, " has ", nb_colors,
           " colour values, not ",
           colors_.width != 0 ? absl::StrCat(colors_.width, " as before")
                              : std::string("3 or 4"));
    }
    if (!data_.color && rest_.size() != nb_texcoords) {
      fail("line ", scanner.line_number(), ": vertex ", v, " has ",
           rest_.size(), " values after its position, not ", 3 + nb_texcoords);
    }
    colors_.width = data_.color ? static_cast<int>(nb_colors) : 0;
    for (std::size_t i = 0; i < rest_.size(); ++i) {
      const auto value = parse_double(rest_[i]);
      const bool is_color = i < (data_.color ? nb_colors : 0);
      if (!value) {
        fail("line ", scanner.line_number(), ": bad ",
             is_color ? "colour" : "texture coordinate", " ", quoted(rest_[i]));
      }
      integer_colors_ =
          integer_colors_ && (!is_color || is_integer_text(rest_[i]));
      (is_color ? colors_ : texcoords_).values.push_back(*value);
    }
  }

  const VertexData data_;
  RawChannel normals_;
  RawChannel colors_;
  RawChannel texcoords_;
  bool integer_colors_ = true;
  absl::InlinedVector<absl::string_view, 8> rest_;
};

// the face lines: a corner count and the corners' vertex indices; a colour
// may follow, ignored
void read_faces(TextScanner& scanner, const OffCounts& counts,
                std::size_t content_size, RawMesh& mesh) {
  mesh.reserve_polygons(
      std::min<std::size_t>(counts.nb_faces, content_size / 8), 0);
  absl::InlinedVector<index_t, 8> corners;
  for (index_t f = 0; f < counts.nb_faces; ++f) {
    if (!scanner.next_line()) {
      truncated(f, counts.nb_faces, "faces");
    }
    const std::int64_t nb_corners = scanner.integer("corner count");
    if (nb_corners < 0) {
      fail("line ", scanner.line_number(), ": negative corner count ",
           nb_corners);
    }
    corners.clear();
    for (std::int64_t c = 0; c < nb_corners; ++c) {
      const std::int64_t index = scanner.integer("vertex index");
      if (index < 0 || index >= std::int64_t{counts.nb_vertices}) {
        fail("line ", scanner.line_number(), ": face ", f, " has vertex index ",
             index, ", out of range (", counts.nb_vertices, " vertices)");
      }
      corners.push_back(static_cast<index_t>(index));
    }
    mesh.add_polygon(corners);
  }
}

// other readers stop at the declared count: so does this one, saying so
void note_lines_after(TextScanner& scanner, index_t nb_faces, RawMesh& mesh) {
  if (!scanner.next_line()) {
    return;
  }
  const std::size_t first_line = scanner.line_number();
  std::size_t nb_lines = 1;
  while (scanner.next_line()) {
    ++nb_lines;
  }
  mesh.warnings().push_back(absl::StrCat(
      "line ", first_line, ": ", nb_lines, nb_lines == 1 ? " line" : " lines",
      " after the ", nb_faces, nb_faces == 1 ? " face" : " faces",
      " the header declares, ignored"));
}

}  // namespace

RawMesh read_off(absl::string_view content) {
  TextScanner scanner(content, '#');
  if (!scanner.next_line()) {
    fail("the file is blank");
  }
  const VertexData data = check_keyword(scanner.token());
  const OffCounts counts = read_counts(scanner);
  RawMesh mesh;
  // each vertex line takes at least six bytes ("0 0 0\n")
  mesh.points().reserve(
      std::min<std::size_t>(counts.nb_vertices, content.size() / 6));
  VertexLines vertices(data, mesh.points().capacity());
  for (index_t v = 0; v < counts.nb_vertices; ++v) {
    if (!scanner.next_line()) {
      truncated(v, counts.nb_vertices, "vertices");
    }
    vertices.read(scanner, v, mesh);
  }
  read_faces(scanner, counts, content.size(), mesh);
  vertices.add_channels(mesh);
  note_lines_after(scanner, counts.nb_faces, mesh);
  return mesh;
}

}  // namespace host
}  // namespace varnel
