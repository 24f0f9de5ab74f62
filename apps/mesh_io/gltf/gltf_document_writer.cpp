#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <absl/strings/escaping.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include "files/file_problem.h"
#include "gltf/gltf_document.h"
#include "gltf/gltf_writing.h"
#include "obj/material_library.h"

namespace varnel {
namespace host {
namespace {

using Json = GltfJson;
constexpr std::int64_t kNew = kNewAccessor;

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

std::string image_mime_type(const tinygltf::Image& image) {
  if (!image.mimeType.empty()) {
    return image.mimeType;
  }
  const std::string signed_type = image_type_of(absl::string_view(
      reinterpret_cast<const char*>(image.image.data()), image.image.size()));
  if (!signed_type.empty()) {
    return signed_type;
  }
  const std::size_t semicolon = image.uri.find(';');
  if (absl::StartsWith(image.uri, "data:") && semicolon != std::string::npos) {
    return image.uri.substr(5, semicolon - 5);
  }
  return absl::EndsWithIgnoreCase(image.uri, ".png") ? "image/png"
                                                     : "image/jpeg";
}

// a normal as glTF wants it, unit long: one of no length takes its
// triangle's
std::array<double, 3> unit_normal(const double* values,
                                  const SurfaceArrays& arrays,
                                  index_t triangle) {
  std::array<double, 3> n{{values[0], values[1], values[2]}};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (std::fabs(length - 1.) <= 1e-6) {
    return n;  // as read: a float normal stays the same float
  }
  if (!(length > 0.) || !std::isfinite(length)) {
    n = triangle_normal(arrays, triangle);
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

}  // namespace

void write_primitive(const PrimitiveRegion& region,
                     const std::vector<index_t>& triangles,
                     const SurfaceArrays& arrays, Json& primitive,
                     std::vector<NewAccessor>& added) {
  static const VertexAttributes kNone;
  const VertexAttributes& attributes =
      arrays.attributes != nullptr ? *arrays.attributes : kNone;
  struct Corner {
    index_t vertex;
    index_t triangle;  // for its face normal
  };
  std::vector<index_t> local(arrays.points.size(), NO_ID);
  std::vector<Corner> vertices;
  std::vector<std::uint32_t> indices;
  for (const index_t t : triangles) {
    for (const index_t v : arrays.triangles[t]) {
      if (attributes.face_normals) {
        indices.push_back(static_cast<std::uint32_t>(vertices.size()));
        vertices.push_back({v, t});
        continue;
      }
      if (local[v] == NO_ID) {
        local[v] = static_cast<index_t>(vertices.size());
        vertices.push_back({v, t});
      }
      indices.push_back(local[v]);
    }
  }
  const auto add = [&](Json accessor, std::string bytes, int target,
                       int stride = 0) {
    added.push_back({std::move(accessor), std::move(bytes), target, stride});
    return kNew + static_cast<std::int64_t>(added.size() - 1);
  };
  Json new_attributes = Json::object();

  std::string bytes;
  std::vector<double> low(3, std::numeric_limits<double>::infinity());
  std::vector<double> high(3, -std::numeric_limits<double>::infinity());
  for (const Corner& corner : vertices) {
    for (int c = 0; c < 3; ++c) {
      const float value = static_cast<float>(arrays.points[corner.vertex][c]);
      low[c] = std::min<double>(low[c], value);
      high[c] = std::max<double>(high[c], value);
      append(bytes, value);
    }
  }
  new_attributes["POSITION"] =
      add({{"componentType", TINYGLTF_COMPONENT_TYPE_FLOAT},
           {"count", vertices.size()},
           {"type", "VEC3"},
           {"min", low},
           {"max", high}},
          std::move(bytes), TINYGLTF_TARGET_ARRAY_BUFFER);

  const std::size_t stride = attributes.stride();
  for (const auto& attribute : region.attributes) {
    const bool face_normal =
        attributes.face_normals && attribute.channel == "normal";
    const std::size_t offset = attributes.offset_of(attribute.channel);
    if (offset == stride && !face_normal) {
      continue;  // not kept
    }
    const AttributeChannel* channel = attributes.channel(attribute.channel);
    // joints stay integers, byte colours bytes; everything else is written
    // as floats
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
    bytes.clear();
    const int components = nb_components(attribute.type);
    for (const Corner& corner : vertices) {
      std::array<double, 3> normal;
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
          append(bytes, static_cast<std::uint8_t>(value));
          // each element starts 4-byte aligned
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
    const int padded =
        component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                components % 4 != 0
            ? (components + 3) / 4 * 4
            : 0;
    new_attributes[attribute.name] = add(std::move(accessor), std::move(bytes),
                                         TINYGLTF_TARGET_ARRAY_BUFFER, padded);
  }

  bytes.clear();
  const bool short_indices = vertices.size() <= 0xFFFF;
  for (const std::uint32_t i : indices) {
    if (short_indices) {
      append(bytes, static_cast<std::uint16_t>(i));
    } else {
      append(bytes, i);
    }
  }
  primitive["attributes"] = new_attributes;
  primitive["indices"] = add(
      {{"componentType", short_indices ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
                                       : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT},
       {"count", indices.size()},
       {"type", "SCALAR"}},
      std::move(bytes), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  primitive.erase("mode");  // triangles
  primitive.erase("targets");
}

namespace {

// every place of the document that holds an accessor index
template <typename Visit>
void for_each_accessor_reference(Json& json, const Visit& visit) {
  const auto each = [&](Json& parent, const char* array, const auto& action) {
    const auto found = parent.find(array);
    if (found != parent.end() && found->is_array()) {
      for (auto& element : *found) {
        if (element.is_object()) {
          action(element);
        }
      }
    }
  };
  const auto field = [&](Json& object, const char* name) {
    const auto found = object.find(name);
    if (found != object.end() && found->is_number_integer()) {
      visit(*found);
    }
  };
  const auto all_fields = [&](Json& object) {
    for (auto& value : object) {
      if (value.is_number_integer()) {
        visit(value);
      }
    }
  };
  each(json, "meshes", [&](Json& mesh) {
    each(mesh, "primitives", [&](Json& primitive) {
      field(primitive, "indices");
      const auto attributes = primitive.find("attributes");
      if (attributes != primitive.end() && attributes->is_object()) {
        all_fields(*attributes);
      }
      each(primitive, "targets", all_fields);
    });
  });
  each(json, "skins", [&](Json& skin) { field(skin, "inverseBindMatrices"); });
  each(json, "animations", [&](Json& animation) {
    each(animation, "samplers", [&](Json& sampler) {
      field(sampler, "input");
      field(sampler, "output");
    });
  });
}

}  // namespace

std::string encode_gltf_document(const GltfDocument& document,
                                 const SurfaceArrays& arrays, bool binary) {
  if (arrays.attributes == nullptr ||
      arrays.triangle_regions.size() != arrays.triangles.size()) {
    fail("the glTF scene needs the primitive of every triangle");
  }
  const tinygltf::Model& model = document.model;
  Json json = document.json;
  std::vector<std::vector<index_t>> triangles(document.regions.size());
  for (std::size_t t = 0; t < arrays.triangles.size(); ++t) {
    triangles[arrays.triangle_regions[t]].push_back(static_cast<index_t>(t));
  }
  std::vector<NewAccessor> added;
  for (std::size_t r = 0; r < document.regions.size(); ++r) {
    const PrimitiveRegion& region = document.regions[r];
    // a primitive left without triangles keeps what it had
    if (!triangles[r].empty()) {
      write_primitive(
          region, triangles[r], arrays,
          json["meshes"][region.mesh]["primitives"][region.primitive], added);
    }
  }

  // the accessors still used, old ones first, then the new ones
  const std::size_t nb_accessors = model.accessors.size();
  std::vector<bool> used(nb_accessors, !document.compactable);
  for_each_accessor_reference(json, [&](const Json& index) {
    const auto a = index.get<std::int64_t>();
    if (a >= 0 && static_cast<std::uint64_t>(a) < nb_accessors) {
      used[a] = true;
    }
  });
  std::vector<std::int64_t> accessor_at(nb_accessors, -1);
  Json accessors = Json::array();
  for (std::size_t a = 0; a < nb_accessors; ++a) {
    if (used[a]) {
      accessor_at[a] = static_cast<std::int64_t>(accessors.size());
      accessors.push_back(json["accessors"][a]);
    }
  }
  const auto nb_kept = static_cast<std::int64_t>(accessors.size());
  for_each_accessor_reference(json, [&](Json& index) {
    const auto a = index.get<std::int64_t>();
    if (a >= kNew) {
      index = nb_kept + (a - kNew);
    } else if (a >= 0 && static_cast<std::uint64_t>(a) < nb_accessors) {
      index = accessor_at[a];
    }
  });

  // the views still used: by the old accessors kept and by images left
  // where they were; their bytes go into the one new buffer
  const std::size_t nb_views = model.bufferViews.size();
  std::vector<bool> view_used(nb_views, !document.compactable);
  const auto use_view = [&](const Json& object, const char* name) {
    const auto found = object.find(name);
    if (found != object.end() && found->is_number_unsigned() &&
        found->get<std::uint64_t>() < nb_views) {
      view_used[found->get<std::size_t>()] = true;
    }
  };
  for (const auto& accessor : accessors) {
    use_view(accessor, "bufferView");
    const auto sparse = accessor.find("sparse");
    if (sparse != accessor.end() && sparse->is_object()) {
      use_view(sparse->value("indices", Json::object()), "bufferView");
      use_view(sparse->value("values", Json::object()), "bufferView");
    }
  }
  auto& images = json["images"];
  for (std::size_t i = 0; i < model.images.size(); ++i) {
    if (model.images[i].image.empty()) {
      use_view(images[i], "bufferView");
    }
  }
  GltfBuffer buffer;
  std::vector<std::int64_t> view_at(nb_views, -1);
  for (std::size_t v = 0; v < nb_views; ++v) {
    const auto& view = model.bufferViews[v];
    if (!view_used[v] || view.buffer < 0 ||
        static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
      continue;
    }
    const auto& data = model.buffers[view.buffer].data;
    if (std::uint64_t{view.byteOffset} + view.byteLength > data.size()) {
      fail("buffer view ", v, " reaches past the end of its buffer");
    }
    view_at[v] = static_cast<std::int64_t>(buffer.add_view(
        reinterpret_cast<const char*>(data.data()) + view.byteOffset,
        view.byteLength, json["bufferViews"][v]));
  }
  const auto move_view = [&](Json& object) {
    const auto found = object.find("bufferView");
    if (found != object.end() && found->is_number_unsigned() &&
        found->get<std::uint64_t>() < nb_views) {
      *found = view_at[found->get<std::size_t>()];
    }
  };
  for (auto& accessor : accessors) {
    move_view(accessor);
    const auto sparse = accessor.find("sparse");
    if (sparse != accessor.end() && sparse->is_object()) {
      for (const char* part : {"indices", "values"}) {
        const auto found = sparse->find(part);
        if (found != sparse->end() && found->is_object()) {
          move_view(*found);
        }
      }
    }
  }
  buffer.place(added, accessors);
  // images go into the buffer, their bytes as they were read
  for (std::size_t i = 0; i < model.images.size(); ++i) {
    const tinygltf::Image& image = model.images[i];
    if (image.image.empty()) {
      move_view(images[i]);
      continue;
    }
    buffer.embed_image(
        images[i],
        absl::string_view(reinterpret_cast<const char*>(image.image.data()),
                          image.image.size()),
        image_mime_type(image));
  }
  if (images.is_null()) {
    json.erase("images");
  }
  json["accessors"] = std::move(accessors);
  return buffer.file(std::move(json), binary);
}

std::size_t GltfBuffer::add_view(const char* bytes, std::size_t size,
                                 Json view) {
  bytes_.resize((bytes_.size() + 3) / 4 * 4, '\0');
  view["buffer"] = 0;
  view["byteOffset"] = bytes_.size();
  view["byteLength"] = size;
  bytes_.append(bytes, size);
  views_.push_back(std::move(view));
  return views_.size() - 1;
}

void GltfBuffer::place(std::vector<NewAccessor>& added, Json& accessors) {
  for (auto& added_accessor : added) {
    Json view = {{"target", added_accessor.target}};
    if (added_accessor.stride != 0) {
      view["byteStride"] = added_accessor.stride;
    }
    added_accessor.accessor["bufferView"] =
        add_view(added_accessor.bytes.data(), added_accessor.bytes.size(),
                 std::move(view));
    accessors.push_back(std::move(added_accessor.accessor));
  }
}

void GltfBuffer::embed_image(Json& image, absl::string_view bytes,
                             const std::string& mime_type) {
  image.erase("uri");
  image["mimeType"] = mime_type;
  image["bufferView"] = add_view(bytes.data(), bytes.size(), Json::object());
}

std::string GltfBuffer::file(Json json, bool binary) {
  json["bufferViews"] = std::move(views_);
  bytes_.resize((bytes_.size() + 3) / 4 * 4, '\0');
  Json one = {{"byteLength", bytes_.size()}};
  if (!binary) {
    one["uri"] = absl::StrCat("data:application/octet-stream;base64,",
                              absl::Base64Escape(bytes_));
  }
  json["buffers"] = Json::array({one});
  if (binary) {
    return glb_container(json.dump(), bytes_);
  }
  return json.dump(1, '\t');
}

}  // namespace host
}  // namespace varnel
