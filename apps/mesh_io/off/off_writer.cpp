#include <absl/strings/str_cat.h>

#include "content/number_text.h"
#include "mesh_writers.h"

namespace varnel {
namespace host {
namespace {

// a value of a channel on the vertex lines
struct OffValues {
  std::size_t offset;  // in a record
  int width;
  bool is_color;
  bool integers;  // byte colours
  bool turn_v;    // glTF's v, down from the top: OFF's runs up
};

}  // namespace

std::string encode_off(const SurfaceArrays& arrays, EncodedOutput&) {
  const VertexAttributes* attributes = arrays.attributes;
  // on a vertex line: normal, colour, texture coordinates, in this order,
  // named by the keyword the other way round ("[ST][C][N]OFF")
  std::vector<OffValues> written;
  std::string keyword = "OFF";
  const struct {
    const char* channel;
    const char* prefix;
  } kOrder[] = {{"normal", "N"}, {"color", "C"}, {"texcoord", "ST"}};
  for (const auto& kind : kOrder) {
    const AttributeChannel* channel =
        attributes ? attributes->channel(kind.channel) : nullptr;
    if (channel == nullptr) {
      continue;
    }
    const bool is_color = kind.prefix[0] == 'C';
    written.push_back({attributes->offset_of(kind.channel),
                       is_color                ? channel->width
                       : kind.prefix[0] == 'N' ? 3
                                               : 2,
                       is_color, is_color && channel->bytes,
                       kind.prefix[0] == 'S' && channel->v_from_top});
    keyword = absl::StrCat(kind.prefix, keyword);
  }
  std::string text = absl::StrCat(keyword, "\n", arrays.points.size(), " ",
                                  arrays.triangles.size(), " 0\n");
  text.reserve(text.size() + arrays.points.size() * (3 * 25 + 1) +
               arrays.triangles.size() * (2 + 3 * 11));
  const std::size_t stride = attributes ? attributes->stride() : 0;
  for (std::size_t v = 0; v < arrays.points.size(); ++v) {
    append_numbers(text, "", arrays.points[v].data(), 3,
                   written.empty() ? '\n' : '\0');
    for (std::size_t w = 0; w < written.size(); ++w) {
      const OffValues& values = written[w];
      const double* record = arrays.values.data() + v * stride + values.offset;
      for (int i = 0; i < values.width; ++i) {
        const double value =
            values.turn_v && i == 1 ? 1. - record[i] : record[i];
        std::string number = shortest_text(value);
        // colours from 0 to 1 read so only when one is not an integer
        if (values.is_color && !values.integers &&
            number.find_first_of(".e") == std::string::npos) {
          number += ".0";
        }
        absl::StrAppend(&text, " ", number);
      }
      text += w + 1 == written.size() ? "\n" : "";
    }
  }
  for (const auto& t : arrays.triangles) {
    absl::StrAppend(&text, "3 ", t[0], " ", t[1], " ", t[2], "\n");
  }
  return text;
}

}  // namespace host
}  // namespace varnel
