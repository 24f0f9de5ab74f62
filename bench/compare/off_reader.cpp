/*
 * Reads an ASCII OFF file in one forward pass: header, counts, vertices, then faces, each asked of
 * OffLines as the words of the next useful line. The reader also counts raw lines, so an error
 * raised at any stage names the line reached. The first problem ends the reading with an
 * exception, and no partial mesh is returned.
 */
#include "off_reader.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_split.h>

namespace varnel {
namespace compare {
namespace {

// the file's lines without comments and blank lines, split into words
class OffLines {
 public:
  explicit OffLines(absl::string_view filename)
      : filename_(filename), stream_(std::string(filename)) {
    if (!stream_) {
      fail("cannot be opened");
    }
  }

  // The words are views into line_, which the next call overwrites, so they must be used or
  // converted before it. `what` only serves the message given when the file ends too early.
  std::vector<absl::string_view> next(const char* what) {
    while (std::getline(stream_, line_)) {
      ++nb_lines_;
      // Cut before splitting, so "3 0 1 2 # red" gives four words and a line holding only a
      // comment gives none and is skipped.
      const auto comment = line_.find('#');
      if (comment != std::string::npos) {
        line_.resize(comment);
      }
      std::vector<absl::string_view> words =
          absl::StrSplit(line_, absl::ByAnyChar(" \t\r"), absl::SkipEmpty());
      if (!words.empty()) {
        return words;
      }
    }
    fail(absl::StrCat("ends before ", what));
  }

  [[noreturn]] void fail(absl::string_view why) const {
    throw std::runtime_error(
        absl::StrCat("[read_off] ", filename_, " line ", nb_lines_, ": ", why));
  }

 private:
  std::string filename_;
  std::ifstream stream_;
  std::string line_;
  std::size_t nb_lines_ = 0;
};

// Parsing into an unsigned type makes SimpleAtoi refuse a negative or too large number as well as
// other text, so "-1" ends in fail.
std::size_t to_count(OffLines& lines, absl::string_view word) {
  std::size_t value = 0;
  if (!absl::SimpleAtoi(word, &value)) {
    lines.fail(absl::StrCat("bad count '", word, "'"));
  }
  return value;
}

}  // namespace

MeshArrays read_off(absl::string_view filename) {
  OffLines lines(filename);
  auto words = lines.next("the header");
  if (words[0] != "OFF") {
    lines.fail(absl::StrCat("header '", words[0], "' is not OFF"));
  }
  // Without the header word, "OFF 8 6 12" leaves the counts at the front, while a bare "OFF"
  // leaves nothing and the counts come from the next line. Words after the first two counts are
  // not looked at.
  words.erase(words.begin());
  if (words.empty()) {
    words = lines.next("the counts");
  }
  if (words.size() < 2) {
    lines.fail("needs vertex and face counts");
  }
  const std::size_t nb_points = to_count(lines, words[0]);
  const std::size_t nb_faces = to_count(lines, words[1]);

  MeshArrays mesh;
  mesh.points.resize(nb_points);
  for (auto& point : mesh.points) {
    words = lines.next("all the vertices");
    if (words.size() < 3) {
      lines.fail("a vertex needs three coordinates");
    }
    for (int a = 0; a < 3; ++a) {
      if (!absl::SimpleAtod(words[a], &point[a])) {
        lines.fail(absl::StrCat("bad coordinate '", words[a], "'"));
      }
    }
  }
  mesh.triangles.reserve(nb_faces);
  std::vector<index_t> corners;
  for (std::size_t f = 0; f < nb_faces; ++f) {
    words = lines.next("all the faces");
    const std::size_t nb_corners = to_count(lines, words[0]);
    if (nb_corners < 3 || words.size() < nb_corners + 1) {
      lines.fail("a face needs at least three listed corners");
    }
    corners.clear();
    for (std::size_t c = 1; c <= nb_corners; ++c) {
      const std::size_t corner = to_count(lines, words[c]);
      // Indices start at 0, so with 8 points the last valid corner is 7. The test comes before the
      // cast to index_t, on the value as read.
      if (corner >= nb_points) {
        lines.fail(absl::StrCat("corner ", corner, " is not a vertex"));
      }
      corners.push_back(static_cast<index_t>(corner));
    }
    // n corners give n - 2 triangles around the first one, in the face's own direction: 4 5 6 7
    // becomes (4, 5, 6) and (4, 6, 7).
    for (std::size_t c = 1; c + 1 < nb_corners; ++c) {
      mesh.triangles.push_back({{corners[0], corners[c], corners[c + 1]}});
    }
  }
  return mesh;
}

}  // namespace compare
}  // namespace varnel
