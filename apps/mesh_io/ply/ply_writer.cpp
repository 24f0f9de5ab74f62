#include <algorithm>
#include <cstdint>
#include <cstring>

#include <absl/strings/str_cat.h>

#include "files/file_problem.h"
#include "mesh_writers.h"

namespace varnel {
namespace host {
namespace {

// what a PLY vertex carries, in the names PLY readers know
struct PlyChannel {
  const char* channel;
  const char* properties[4];
};
constexpr PlyChannel kPlyChannels[] = {
    {"normal", {"nx", "ny", "nz", nullptr}},
    {"texcoord", {"s", "t", nullptr, nullptr}},
    {"color", {"red", "green", "blue", "alpha"}},
};

struct Written {
  std::size_t offset;  // in a record
  int width;
  bool bytes;
  bool face_normal;  // computed from the triangle, not in the record
  bool turn_v;       // glTF's v, down from the top: PLY's runs up
};

template <typename T>
void put(std::string& out, T value) {
  char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  // the header says little-endian
  if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
    std::reverse(raw, raw + sizeof(T));
  }
  out.append(raw, sizeof(T));
}

// the channels written after the coordinates, their "property" lines
// appended to `properties`
std::vector<Written> written_channels(const VertexAttributes* attributes,
                                      std::string& properties) {
  std::vector<Written> written;
  if (attributes == nullptr) {
    return written;
  }
  const bool face_normals = attributes->face_normals;
  for (const auto& ply : kPlyChannels) {
    const bool is_normal = std::strcmp(ply.channel, "normal") == 0;
    const std::size_t offset = attributes->offset_of(ply.channel);
    if (offset == attributes->stride() && !(is_normal && face_normals)) {
      continue;
    }
    int nb_names = 0;
    while (nb_names < 4 && ply.properties[nb_names] != nullptr) {
      ++nb_names;
    }
    int width = nb_names;
    bool bytes = false;
    bool turn_v = false;
    if (const AttributeChannel* channel = attributes->channel(ply.channel)) {
      width = std::min(channel->width, nb_names);
      bytes = channel->bytes;
      turn_v = channel->v_from_top;
    }
    written.push_back(
        {offset, width, bytes, is_normal && face_normals, turn_v});
    for (int i = 0; i < width; ++i) {
      absl::StrAppend(&properties, "property ", bytes ? "uchar " : "float ",
                      ply.properties[i], "\n");
    }
  }
  return written;
}

// every point is an input point: floats when the input's were, doubles
// where floats would move one
bool needs_doubles(const SurfaceArrays& arrays) {
  return std::any_of(arrays.points.begin(), arrays.points.end(),
                     [](const auto& p) {
                       return std::any_of(p.begin(), p.end(), [](double c) {
                         return static_cast<double>(static_cast<float>(c)) != c;
                       });
                     });
}

// the vertex records: coordinates, then each written channel's values
class VertexRecords {
 public:
  VertexRecords(const SurfaceArrays& arrays,
                const std::vector<Written>& written, bool doubles)
      : arrays_(arrays),
        written_(written),
        doubles_(doubles),
        stride_(arrays.attributes ? arrays.attributes->stride() : 0) {}

  std::size_t record_size() const {
    std::size_t size = doubles_ ? 24 : 12;
    for (const auto& w : written_) {
      size += static_cast<std::size_t>(w.width) * (w.bytes ? 1 : 4);
    }
    return size;
  }

  // the point's record; `normal` is its triangle's, for face normals
  void put_vertex(index_t v, const std::array<double, 3>* normal,
                  std::string& out) const {
    for (const double c : arrays_.points[v]) {
      if (doubles_) {
        put(out, c);
      } else {
        put(out, static_cast<float>(c));
      }
    }
    for (const auto& w : written_) {
      const double* values =
          w.face_normal ? normal->data()
                        : arrays_.values.data() + v * stride_ + w.offset;
      for (int i = 0; i < w.width; ++i) {
        const double value = w.turn_v && i == 1 ? 1. - values[i] : values[i];
        if (w.bytes) {
          put(out, static_cast<std::uint8_t>(value));
        } else {
          put(out, static_cast<float>(value));
        }
      }
    }
  }

  // every point's record, or with face normals every triangle corner's
  void put_vertices(bool face_normals, std::string& out) const {
    if (face_normals) {
      for (std::size_t t = 0; t < arrays_.triangles.size(); ++t) {
        const auto normal = triangle_normal(arrays_, t);
        for (const index_t v : arrays_.triangles[t]) {
          put_vertex(v, &normal, out);
        }
      }
      return;
    }
    for (index_t v = 0; v < arrays_.points.size(); ++v) {
      put_vertex(v, nullptr, out);
    }
  }

 private:
  const SurfaceArrays& arrays_;
  const std::vector<Written>& written_;
  bool doubles_;
  std::size_t stride_;
};

// each triangle's three vertex indices; with face normals its own corners
void put_faces(const SurfaceArrays& arrays, bool face_normals,
               std::string& out) {
  for (std::size_t t = 0; t < arrays.triangles.size(); ++t) {
    put(out, std::uint8_t{3});
    for (int c = 0; c < 3; ++c) {
      put(out, static_cast<std::int32_t>(
                   face_normals ? 3 * t + c : arrays.triangles[t][c]));
    }
  }
}

}  // namespace

std::string encode_ply(const SurfaceArrays& arrays, EncodedOutput&) {
  const bool face_normals =
      arrays.attributes && arrays.attributes->face_normals;
  std::string properties;
  const std::vector<Written> written =
      written_channels(arrays.attributes, properties);
  // with face normals every corner is a vertex of its own
  const std::size_t nb_vertices =
      face_normals ? 3 * arrays.triangles.size() : arrays.points.size();
  const bool doubles = needs_doubles(arrays);
  const char* coordinate = doubles ? "double" : "float";
  std::string out = absl::StrCat(
      "ply\nformat binary_little_endian 1.0\nelement vertex ", nb_vertices,
      "\nproperty ", coordinate, " x\nproperty ", coordinate, " y\nproperty ",
      coordinate, " z\n", properties, "element face ", arrays.triangles.size(),
      "\nproperty list uchar int vertex_indices\nend_header\n");
  const VertexRecords records(arrays, written, doubles);
  out.reserve(out.size() + nb_vertices * records.record_size() +
              arrays.triangles.size() * 13);
  records.put_vertices(face_normals, out);
  put_faces(arrays, face_normals, out);
  return out;
}

}  // namespace host
}  // namespace varnel
