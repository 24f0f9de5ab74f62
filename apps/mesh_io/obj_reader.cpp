#include <cmath>
#include <cstdint>

#include <absl/container/inlined_vector.h>

#include "file_problem.h"
#include "mesh_readers.h"
#include "text_scanner.h"

namespace varnel {
namespace host {
namespace {

class ObjReader {
 public:
  explicit ObjReader(absl::string_view content) : scanner_(content, '#') {}

  RawMesh read() {
    while (scanner_.next_line()) {
      const absl::string_view keyword = scanner_.token();
      if (keyword == "v") {
        read_vertex();
      } else if (keyword == "f" || keyword == "fo") {
        read_face();
      }
      // everything else (texture coordinates, normals, groups, materials,
      // points, lines, free-form geometry) has no part in the surface
    }
    const auto nb_vertices = mesh_.points().size();
    if (max_index_ > nb_vertices) {
      fail("line ", max_index_line_, ": vertex index ", max_index_,
           " out of range (", nb_vertices, " vertices)");
    }
    return std::move(mesh_);
  }

 private:
  void read_vertex() {
    auto& points = mesh_.points();
    // Keeps every zero-based index below NO_ID, which stands for "no value" in the corner lists.
    if (points.size() >= NO_ID - 1) {
      fail("line ", scanner_.line_number(), ": too many vertices");
    }
    RawMesh::Position p;
    for (int c = 0; c < 3; ++c) {
      p[c] = scanner_.number("coordinate");
    }
    // "v x y z w" or "v x y z r g b": only the position matters
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      fail("line ", scanner_.line_number(), ": vertex ", points.size() + 1,
           " has a non-finite coordinate (", p[0], " ", p[1], " ", p[2], ")");
    }
    points.push_back(p);
  }

  // "i", "i/t", "i//n" or "i/t/n"; only i matters
  void read_face() {
    corners_.clear();
    const std::int64_t nb_read =
        static_cast<std::int64_t>(mesh_.points().size());
    for (absl::string_view corner = scanner_.token(); !corner.empty();
         corner = scanner_.token()) {
      const absl::string_view text = corner.substr(0, corner.find('/'));
      const auto index = parse_integer(text);
      if (!index) {
        fail("line ", scanner_.line_number(), ": face corner ", quoted(corner),
             " does not start with a vertex index");
      }
      // negative indices count back from the last vertex read so far
      const std::int64_t one_based = *index < 0 ? nb_read + 1 + *index : *index;
      if (*index == 0 || one_based < 1 || one_based >= std::int64_t{NO_ID}) {
        fail("line ", scanner_.line_number(), ": vertex index ", *index,
             " out of range (", nb_read, " vertices so far)");
      }
      // later vertices may come after the face: checked at the end
      if (static_cast<std::uint64_t>(one_based) > max_index_) {
        max_index_ = static_cast<std::uint64_t>(one_based);
        max_index_line_ = scanner_.line_number();
      }
      corners_.push_back(static_cast<index_t>(one_based - 1));
    }
    mesh_.add_polygon(corners_);
  }

  TextScanner scanner_;
  RawMesh mesh_;
  absl::InlinedVector<index_t, 8> corners_;
  std::uint64_t max_index_ = 0;
  std::size_t max_index_line_ = 0;
};

}  // namespace

RawMesh read_obj(absl::string_view content) {
  return ObjReader(content).read();
}

}  // namespace host
}  // namespace varnel
