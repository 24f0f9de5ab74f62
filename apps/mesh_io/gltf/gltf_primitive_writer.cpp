/*
 * Turns a set of triangles into the accessors of one glTF primitive. primitive_corners first picks
 * and renumbers the vertices; positions, attributes and indices are then written from that one
 * list, which keeps their counts equal and their order the same. The bytes go to the caller's
 * added list, and the primitive's JSON refers to them by kNewAccessor plus their place there, for
 * the caller to resolve. Properties such as the material are left as they were.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <absl/strings/match.h>
#include <absl/types/optional.h>

#include "gltf/gltf_document.h"
#include "gltf/gltf_writing.h"

namespace varnel {
namespace host {
namespace {

using Json = GltfJson;

// Copies the value as it lies in memory, so the argument's type sets the size: a std::uint16_t
// adds two bytes and a float four. Callers cast for that reason.
template <typename T>
void append(std::string& bytes, T value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

const char* type_name(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return "SCALAR";
    case TINYGLTF_TYPE_VEC2:
      return "VEC2";
    case TINYGLTF_TYPE_VEC3:
      return "VEC3";
    default:
      return "VEC4";
  }
}

// a normal as glTF wants it, unit long: one of no length takes its
// triangle's
std::array<double, 3> unit_normal(const double* values,
                                  const SurfaceArrays& arrays,
                                  index_t triangle) {
  std::array<double, 3> n{{values[0], values[1], values[2]}};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Dividing by a length that is only nearly 1 would alter the last digits, so such a normal is
  // left alone.
  if (std::fabs(length - 1.) <= 1e-6) {
    return n;  // as read: a float normal stays the same float
  }
  // Written as a negation so that NaN is caught too, since NaN > 0 is false. An infinite length
  // would turn finite components into 0 on division.
  if (!(length > 0.) || !std::isfinite(length)) {
    n = triangle_normal(arrays, triangle);
    // A triangle with no area has no normal either; a fixed unit vector keeps the output unit
    // long.
    if (n == std::array<double, 3>{{0., 0., 0.}}) {
      n = {{0., 0., 1.}};
    }
    return n;
  }
  for (double& c : n) {
    c /= length;
  }
  return n;
}

// a vertex of the primitive: a point of the arrays, and a triangle that
// uses it, for its face normal
struct Corner {
  index_t vertex;
  // For a shared vertex this is the first triangle that used it, which unit_normal falls back on.
  index_t triangle;
};

// the primitive's vertices, in order of first use, and its indices; with
// face normals every corner is a vertex of its own
struct PrimitiveCorners {
  std::vector<Corner> vertices;
  std::vector<std::uint32_t> indices;
};

PrimitiveCorners primitive_corners(const std::vector<index_t>& triangles,
                                   const SurfaceArrays& arrays,
                                   bool face_normals) {
  PrimitiveCorners corners;
  // Maps a point of the arrays to its number in this primitive, NO_ID until it is met. Triangles
  // (7, 2, 9) and (9, 2, 4) give vertices 7, 2, 9, 4 and indices 0 1 2 2 1 3.
  std::vector<index_t> local(arrays.points.size(), NO_ID);
  for (const index_t t : triangles) {
    for (const index_t v : arrays.triangles[t]) {
      // A point shared by two triangles needs a different normal in each, so nothing is merged:
      // the same two triangles give six vertices and indices 0 to 5.
      if (face_normals) {
        corners.indices.push_back(
            static_cast<std::uint32_t>(corners.vertices.size()));
        corners.vertices.push_back({v, t});
        continue;
      }
      if (local[v] == NO_ID) {
        local[v] = static_cast<index_t>(corners.vertices.size());
        corners.vertices.push_back({v, t});
      }
      corners.indices.push_back(local[v]);
    }
  }
  return corners;
}

// the positions as floats, with their bounds
NewAccessor position_accessor(const SurfaceArrays& arrays,
                              const std::vector<Corner>& vertices) {
  std::string bytes;
  std::vector<double> low(3, std::numeric_limits<double>::infinity());
  std::vector<double> high(3, -std::numeric_limits<double>::infinity());
  for (const Corner& corner : vertices) {
    for (int c = 0; c < 3; ++c) {
      // Narrowed before the bounds are taken, so that min and max, which glTF requires for
      // positions, match the stored floats and not the doubles they came from.
      const float value = static_cast<float>(arrays.points[corner.vertex][c]);
      low[c] = std::min<double>(low[c], value);
      high[c] = std::max<double>(high[c], value);
      append(bytes, value);
    }
  }
  return {{{"componentType", TINYGLTF_COMPONENT_TYPE_FLOAT},
           {"count", vertices.size()},
           {"type", "VEC3"},
           {"min", low},
           {"max", high}},
          std::move(bytes),
          TINYGLTF_TARGET_ARRAY_BUFFER};
}

// the values of one of the primitive's attributes; none when the arrays do
// not hold it. Joints stay integers, byte colours bytes (each element
// 4-byte aligned); everything else is written as floats
absl::optional<NewAccessor> attribute_accessor(
    const PrimitiveAttribute& attribute, const SurfaceArrays& arrays,
    const VertexAttributes& attributes, const std::vector<Corner>& vertices) {
  const std::size_t stride = attributes.stride();
  const bool face_normal =
      attributes.face_normals && attribute.channel == "normal";
  const std::size_t offset = attributes.offset_of(attribute.channel);
  // An offset equal to the stride means that the channel is not in the arrays. Face normals go on
  // regardless, being computed and not stored.
  if (offset == stride && !face_normal) {
    return absl::nullopt;  // not kept
  }
  const AttributeChannel* channel = attributes.channel(attribute.channel);
  const bool byte_color = channel != nullptr && channel->bytes &&
                          absl::StartsWith(attribute.name, "COLOR_");
  const int component_type =
      absl::StartsWith(attribute.name, "JOINTS_") ? attribute.component_type
      : byte_color ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE
                   : TINYGLTF_COMPONENT_TYPE_FLOAT;
  const bool is_normal = attribute.name == "NORMAL";
  // glTF's v runs down from the image's top
  const bool turn_v = absl::StartsWith(attribute.name, "TEXCOORD_") &&
                      channel != nullptr && !channel->v_from_top;
  std::string bytes;
  const int components = nb_components(attribute.type);
  for (const Corner& corner : vertices) {
    std::array<double, 3> normal;
    // Values are interleaved, stride numbers per point, and offset is where this channel starts.
    // The pointer is null only for face normals, and is then set below before it is read.
    const double* values =
        face_normal ? nullptr
                    : arrays.values.data() + corner.vertex * stride + offset;
    if (face_normal || is_normal) {
      normal = face_normal ? triangle_normal(arrays, corner.triangle)
                           : unit_normal(values, arrays, corner.triangle);
      values = normal.data();
    }
    for (int c = 0; c < components; ++c) {
      const double value = turn_v && c == 1 ? 1. - values[c] : values[c];
      if (component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
        // No scaling is done: a stored 255 is written as 255, and the normalized flag set below
        // makes readers take it as 1.
        append(bytes, static_cast<std::uint8_t>(value));
        // After the last component, zeros fill the element up to a multiple of 4 bytes: a 3-byte
        // colour gets one, a 4-byte one none.
        if (c + 1 == components && components % 4 != 0) {
          bytes.append(4 - components % 4, '\0');
        }
      } else if (component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        append(bytes, static_cast<std::uint16_t>(value));
      } else {
        append(bytes, static_cast<float>(value));
      }
    }
  }
  Json accessor = {{"componentType", component_type},
                   {"count", vertices.size()},
                   {"type", type_name(attribute.type)}};
  if (byte_color) {
    accessor["normalized"] = true;
  }
  // The size of an element with its padding, (3 + 3) / 4 * 4 = 4 for a 3-byte colour, or 0 when no
  // padding was added. It must agree with the zeros appended above.
  const int padded = component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                             components % 4 != 0
                         ? (components + 3) / 4 * 4
                         : 0;
  return NewAccessor{std::move(accessor), std::move(bytes),
                     TINYGLTF_TARGET_ARRAY_BUFFER, padded};
}

// 16-bit indices where they fit
NewAccessor index_accessor(const std::vector<std::uint32_t>& indices,
                           std::size_t nb_vertices) {
  std::string bytes;
  // With 65535 vertices the highest index is 65534. One vertex more would need 65535, which glTF
  // reserves in 16-bit indices for primitive restart.
  const bool short_indices = nb_vertices <= 0xFFFF;
  for (const std::uint32_t i : indices) {
    if (short_indices) {
      append(bytes, static_cast<std::uint16_t>(i));
    } else {
      append(bytes, i);
    }
  }
  return {
      {{"componentType", short_indices ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
                                       : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
       {"count", indices.size()},
       {"type", "SCALAR"}},
      std::move(bytes),
      TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER};
}

}  // namespace

void write_primitive(const PrimitiveRegion& region,
                     const std::vector<index_t>& triangles,
                     const SurfaceArrays& arrays, Json& primitive,
                     std::vector<NewAccessor>& added) {
  // Stands in when the arrays have no attributes, so the code below needs no null checks; static,
  // so the reference stays valid.
  static const VertexAttributes kNone;
  const VertexAttributes& attributes =
      arrays.attributes != nullptr ? *arrays.attributes : kNone;
  const PrimitiveCorners corners =
      primitive_corners(triangles, arrays, attributes.face_normals);
  // Stores an accessor and returns its provisional number, kNewAccessor + 0 for the first in the
  // list. The list is shared between primitives, so the numbers go on from one call to the next.
  const auto add = [&](NewAccessor accessor) {
    added.push_back(std::move(accessor));
    return kNewAccessor + static_cast<std::int64_t>(added.size() - 1);
  };
  Json new_attributes = Json::object();
  new_attributes["POSITION"] = add(position_accessor(arrays, corners.vertices));
  for (const auto& attribute : region.attributes) {
    auto accessor =
        attribute_accessor(attribute, arrays, attributes, corners.vertices);
    // An attribute that the arrays do not hold is left out of the primitive without notice.
    if (accessor) {
      new_attributes[attribute.name] = add(std::move(*accessor));
    }
  }
  // Replaces the old set as a whole, since accessors made for the former vertices would not fit
  // the new numbering.
  primitive["attributes"] = new_attributes;
  primitive["indices"] =
      add(index_accessor(corners.indices, corners.vertices.size()));
  // Triangles are glTF's default mode, so the key can go. Morph targets hold one entry per former
  // vertex and no longer match.
  primitive.erase("mode");  // triangles
  primitive.erase("targets");
}

}  // namespace host
}  // namespace varnel
