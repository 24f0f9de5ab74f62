/*
 * Counts the vertices stored in an encoded mesh by reading as little of the content as each format
 * allows: line prefixes, a header count, or the accessors of glTF JSON. The GLB reader only cuts
 * out the JSON chunk and hands it to the glTF one.
 */
#include "written_vertices.h"

#include <cstdint>
#include <cstring>
#include <set>

#include <absl/strings/match.h>
#include <absl/strings/numbers.h>
#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>
#include <nlohmann/json.hpp>

namespace varnel {
namespace host {
namespace {

// Gives 0 when fewer than four bytes remain at `at`, so a truncated file counts as empty; memcpy
// allows any alignment.
std::uint32_t word_at(absl::string_view content, std::size_t at) {
  std::uint32_t value = 0;
  if (content.size() >= at + 4) {
    std::memcpy(&value, content.data() + at, 4);  // little-endian files
  }
  return value;
}

}  // namespace

index_t obj_vertices(absl::string_view content) {
  // The space in the prefix keeps "vn" and "vt" lines out of the count.
  index_t count = 0;
  for (const absl::string_view line : absl::StrSplit(content, '\n')) {
    count += absl::StartsWith(line, "v ") ? 1 : 0;
  }
  return count;
}

index_t off_vertices(absl::string_view content) {
  // the keyword line, then "vertices faces edges"
  const std::size_t line = content.find('\n');
  index_t count = 0;
  if (line != absl::string_view::npos) {
    // For "8 6 12" only the text before the first space, 8, is parsed.
    const absl::string_view counts = content.substr(line + 1);
    (void)absl::SimpleAtoi(counts.substr(0, counts.find(' ')), &count);
  }
  return count;
}

index_t ply_vertices(absl::string_view content) {
  for (absl::string_view line : absl::StrSplit(content, '\n')) {
    // Stops before the body, which may be binary and is not to be read as header lines.
    if (line == "end_header") {
      break;
    }
    index_t count = 0;
    if (absl::ConsumePrefix(&line, "element vertex ") &&
        absl::SimpleAtoi(line, &count)) {
      return count;
    }
  }
  return 0;
}

index_t stl_vertices(absl::string_view content) {
  // The facet count follows an 80-byte header: 12 facets give 36 vertices.
  return 3 * word_at(content, 80);
}

index_t gltf_vertices(absl::string_view content) {
  // With exceptions off, malformed text gives a discarded value, which fails the object test below
  // and counts as 0.
  const auto json =
      nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
  if (!json.is_object() || !json.contains("meshes") ||
      !json.contains("accessors")) {
    return 0;
  }
  std::set<std::size_t> positions;
  for (const auto& mesh : json["meshes"]) {
    for (const auto& primitive : mesh.value("primitives", nlohmann::json())) {
      const auto& attributes =
          primitive.value("attributes", nlohmann::json::object());
      if (attributes.contains("POSITION") &&
          attributes["POSITION"].is_number_unsigned()) {
        positions.insert(attributes["POSITION"].get<std::size_t>());
      }
    }
  }
  index_t count = 0;
  const auto& accessors = json["accessors"];
  for (const std::size_t accessor : positions) {
    if (accessor < accessors.size()) {
      count += accessors[accessor].value("count", index_t{0});
    }
  }
  return count;
}

index_t glb_vertices(absl::string_view content) {
  // header, then the JSON chunk: its length, its type, its text
  return gltf_vertices(content.substr(std::min<std::size_t>(content.size(), 20),
                                      word_at(content, 12)));
}

}  // namespace host
}  // namespace varnel
