/*
 * Parses STL, binary or text, into a RawMesh. read_stl lets is_ascii choose the form, then hands
 * the whole content to read_binary or to an AsciiStlReader. Both give every facet corner a point
 * of its own, even when neighbouring facets share the position, so equal positions are still
 * separate in the result. Bad input is reported through fail, and the code after each call counts
 * on it not returning.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include <absl/container/inlined_vector.h>
#include <absl/strings/ascii.h>
#include <absl/strings/match.h>

#include "content/byte_reader.h"
#include "content/text_scanner.h"
#include "files/file_problem.h"
#include "mesh_readers.h"

namespace varnel {
namespace host {
namespace {

constexpr std::size_t kHeaderSize = 84;  // 80 free bytes and the count
constexpr std::size_t kFacetSize = 50;   // normal, 3 corners, attribute

void check_point(const RawMesh::Position& p, std::size_t vertex) {
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
    fail("vertex ", vertex, " (facet ", vertex / 3, ", corner ", vertex % 3,
         ") has a non-finite coordinate (", p[0], " ", p[1], " ", p[2], ")");
  }
}

RawMesh read_binary(absl::string_view content) {
  if (content.size() < kHeaderSize) {
    fail("truncated: a binary STL file needs at least ", kHeaderSize,
         " bytes, this one has ", content.size());
  }
  ByteReader reader(content, false);
  reader.skip(80);
  const std::uint32_t nb_facets = reader.get<std::uint32_t>();
  // Computed in 64 bits because a 32-bit count times 50 can exceed 32 bits. Two facets, for
  // example, need 84 + 2 * 50 = 184 bytes, and the size has to match exactly.
  const std::uint64_t expected =
      kHeaderSize + std::uint64_t{nb_facets} * kFacetSize;
  if (content.size() < expected) {
    fail("truncated: the header declares ", nb_facets,
         " triangles, which need ", expected, " bytes, but the file has ",
         content.size());
  }
  if (content.size() > expected) {
    fail(content.size() - expected, " trailing bytes after the ", nb_facets,
         " triangles the header declares");
  }
  // Every facet adds three points, so this keeps the indices, the largest being 3 * nb_facets - 1,
  // below NO_ID. It is tested before memory is reserved for them.
  if (nb_facets >= NO_ID / 3) {
    fail("too many triangles: ", nb_facets);
  }
  RawMesh mesh;
  auto& points = mesh.points();
  points.reserve(std::size_t{3} * nb_facets);
  mesh.reserve_polygons(nb_facets, std::size_t{3} * nb_facets);
  for (std::uint32_t f = 0; f < nb_facets; ++f) {
    reader.skip(12);  // the normal
    for (int c = 0; c < 3; ++c) {
      RawMesh::Position p;
      for (int i = 0; i < 3; ++i) {
        p[i] = reader.get<float>();
      }
      check_point(p, points.size());
      points.push_back(p);
    }
    reader.skip(2);
    // The corners of facet f were just stored at 3f, 3f + 1 and 3f + 2, so facet 2 uses points 6,
    // 7 and 8.
    const index_t first = 3 * f;
    mesh.add_triangle(first, first + 1, first + 2);
  }
  return mesh;
}

bool is_keyword(absl::string_view token, absl::string_view keyword) {
  return absl::EqualsIgnoreCase(token, keyword);
}

class AsciiStlReader {
 public:
  explicit AsciiStlReader(absl::string_view content)
      : scanner_(content, '\0') {}

  // Gathers all solids of the file into one mesh. After each solid one token is read ahead: an
  // empty one means the end of the file, any other is handed back through pending_ so that
  // expect("solid") checks it. The mesh is moved out at the end, so a reader serves for a single
  // call.
  RawMesh read() {
    if (!scanner_.next_line()) {
      fail("the file is blank");
    }
    while (true) {
      // "solid NAME": the name runs to the end of the line
      expect("solid");
      scanner_.skip_line();
      read_solid();
      last_ = scanner_.next_token();
      if (last_.empty()) {
        break;
      }
      pending_ = true;  // another solid follows
    }
    return std::move(mesh_);
  }

 private:
  // Returns the token read ahead by read() if there is one, otherwise the next from the scanner.
  // The parsing methods fetch tokens through here; going to the scanner directly would lose the
  // pending one. An empty token means the end of the input.
  absl::string_view take() {
    if (pending_) {
      pending_ = false;
      return last_;
    }
    last_ = scanner_.next_token();
    return last_;
  }

  void expect(absl::string_view keyword) {
    const absl::string_view token = take();
    if (token.empty()) {
      fail("truncated: the file ends where \"", keyword, "\" was expected");
    }
    if (!is_keyword(token, keyword)) {
      fail("line ", scanner_.line_number(), ": expected \"", keyword,
           "\", found ", quoted(token));
    }
  }

  // Does not test for finite values. read_facet does that for vertices, while the numbers of a
  // normal only have to parse, as they are then discarded.
  double number() {
    const absl::string_view token = take();
    if (token.empty()) {
      fail("truncated: the file ends inside a facet");
    }
    const auto value = parse_double(token);
    if (!value) {
      fail("line ", scanner_.line_number(), ": ", quoted(token),
           " is not a number");
    }
    return *value;
  }

  // Starts after the "solid" line and consumes everything through the "endsolid" line, including a
  // name that follows the keyword. A solid without facets is accepted.
  void read_solid() {
    while (true) {
      const absl::string_view token = take();
      if (token.empty()) {
        fail("truncated: the file ends before \"endsolid\"");
      }
      if (is_keyword(token, "endsolid")) {
        scanner_.skip_line();
        return;
      }
      if (!is_keyword(token, "facet")) {
        fail("line ", scanner_.line_number(),
             ": expected \"facet\" or \"endsolid\", found ", quoted(token));
      }
      read_facet();
    }
  }

  // Called with "facet" already consumed. The loop takes vertices until "endloop" rather than
  // exactly three, so a facet listing four becomes one polygon with four corners.
  void read_facet() {
    expect("normal");
    for (int i = 0; i < 3; ++i) {
      number();
    }
    expect("outer");
    expect("loop");
    corners_.clear();
    auto& points = mesh_.points();
    while (true) {
      const absl::string_view token = take();
      if (token.empty()) {
        fail("truncated: the file ends inside a facet");
      }
      if (is_keyword(token, "endloop")) {
        break;
      }
      if (!is_keyword(token, "vertex")) {
        fail("line ", scanner_.line_number(),
             ": expected \"vertex\" or \"endloop\", found ", quoted(token));
      }
      RawMesh::Position p;
      for (int i = 0; i < 3; ++i) {
        p[i] = number();
      }
      // The size is the index the next point will get, so the highest index handed out is NO_ID -
      // 2 and none can be mistaken for NO_ID.
      if (points.size() >= NO_ID - 1) {
        fail("too many vertices");
      }
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) ||
          !std::isfinite(p[2])) {
        fail("line ", scanner_.line_number(), ": vertex ", points.size(),
             " has a non-finite coordinate (", p[0], " ", p[1], " ", p[2], ")");
      }
      // Taken before the push, when the size still equals the new point's index.
      corners_.push_back(static_cast<index_t>(points.size()));
      points.push_back(p);
    }
    expect("endfacet");
    mesh_.add_polygon(corners_);
  }

  TextScanner scanner_;
  absl::string_view last_;
  bool pending_ = false;
  // A member so that its storage is reused from facet to facet; read_facet clears it first.
  absl::InlinedVector<index_t, 4> corners_;
  RawMesh mesh_;
};

// a binary file may start with "solid" too; its size tells, and text has
// no zero byte
bool is_ascii(absl::string_view content) {
  if (content.size() >= kHeaderSize) {
    ByteReader reader(content, false);
    reader.skip(80);
    const std::uint64_t nb_facets = reader.get<std::uint32_t>();
    // An exact match of size and count settles it as binary whatever the header says: a count of
    // 12 calls for 84 + 600 = 684 bytes. Content shorter than 84 bytes skips this test.
    if (content.size() == kHeaderSize + nb_facets * kFacetSize) {
      return false;
    }
  }
  // Limits the search for the keyword to the first 512 bytes, leading blanks included. Content
  // that fails the test below goes to read_binary, whose size checks then supply the error
  // message.
  const absl::string_view start =
      absl::StripLeadingAsciiWhitespace(content.substr(0, 512));
  return absl::StartsWithIgnoreCase(start, "solid") &&
         std::memchr(content.data(), '\0', content.size()) == nullptr;
}

}  // namespace

RawMesh read_stl(absl::string_view content) {
  return is_ascii(content) ? AsciiStlReader(content).read()
                           : read_binary(content);
}

}  // namespace host
}  // namespace varnel
