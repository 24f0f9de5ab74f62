#include <charconv>

#include <absl/strings/str_cat.h>

#include "mesh_writers.h"

namespace varnel {
namespace host {

std::string encode_obj(const SurfaceArrays& arrays) {
  std::string text = absl::StrCat("# ", arrays.points.size(), " vertices, ",
                                  arrays.triangles.size(), " triangles\n");
  // the longest double is 24 characters; indices at most 10 digits
  text.reserve(text.size() + arrays.points.size() * (3 * 25 + 3) +
               arrays.triangles.size() * (3 * 11 + 3));
  char buffer[3 * 32 + 8];
  for (const auto& p : arrays.points) {
    char* out = buffer;
    *out++ = 'v';
    for (const double c : p) {
      *out++ = ' ';
      // shortest text that reads back as the same double
      out = std::to_chars(out, buffer + sizeof buffer, c).ptr;
    }
    *out++ = '\n';
    text.append(buffer, static_cast<std::size_t>(out - buffer));
  }
  for (const auto& t : arrays.triangles) {
    char* out = buffer;
    *out++ = 'f';
    for (const index_t v : t) {
      *out++ = ' ';
      out =
          std::to_chars(out, buffer + sizeof buffer, v + std::uint64_t{1}).ptr;
    }
    *out++ = '\n';
    text.append(buffer, static_cast<std::size_t>(out - buffer));
  }
  return text;
}

}  // namespace host
}  // namespace varnel
