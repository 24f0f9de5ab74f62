/*
 * Turns a glTF or GLB file into triangles in a RawMesh, plus a GltfDocument holding what is needed
 * to write the file back. read_gltf_document checks the bytes, repairs the parsed JSON and gives
 * tinygltf that same repaired JSON, so an index means the same in `json` and in `model`.
 * PrimitiveReader then goes through the triangle primitives and appends points, channel values,
 * triangles and regions, taking its numbers from read_accessor, which checks bounds. Channels must
 * keep one set of values per point across primitives, and regions are numbered alike in mesh and
 * document. Animations of morph weights leave the JSON last.
 */
#include "gltf/gltf_document.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <tiny_gltf.h>

#include "files/file_problem.h"
#include "files/input_file.h"
#include "gltf/gltf_scene_check.h"

namespace varnel {
namespace host {

// The 0 of the default case makes read_accessor refuse the accessor.
int nb_components(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    default:
      return 0;
  }
}

namespace {

// the channels a glTF attribute name goes to, with their widths; colours
// are kept with alpha, joints and weights as four
struct KnownAttribute {
  // Compared with the whole attribute name, or only with its start when `indexed` is true.
  const char* prefix;
  const char* channel;
  // Values stored per vertex whatever the file has: a narrower accessor is padded up to this.
  int width;
  bool indexed;  // TEXCOORD_n, COLOR_n, ...
};
// No prefix here begins another, so the first match is the only one. An attribute that fits no row
// is dropped with a warning.
constexpr KnownAttribute kKnownAttributes[] = {
    {"NORMAL", "normal", 3, false},     {"TANGENT", "tangent", 4, false},
    {"TEXCOORD_", "texcoord", 2, true}, {"COLOR_", "color", 4, true},
    {"JOINTS_", "joints", 4, true},     {"WEIGHTS_", "weights", 4, true},
};

// Does not return, so code after a check that calls it can count on what was tested.
template <typename... Args>
[[noreturn]] void refuse(const Args&... pieces) {
  fail("cannot read it as glTF: ", pieces...);
}

// keeps the bytes of each image as they are: nothing is decoded
bool keep_image_bytes(tinygltf::Image* image, const int, std::string*,
                      std::string*, int, int, const unsigned char* bytes,
                      int size, void*) {
  // The writer embeds these bytes unchanged, and takes an empty vector to mean that the image
  // still lives in its buffer view or URI.
  image->image.assign(bytes, bytes + size);
  image->as_is = true;
  return true;
}

// Bytes of one component. A type not handled here, such as double, gives 0 and is refused by
// read_accessor before `component` could take it for a float.
int component_size(int component_type) {
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Widens one value to double, which holds each of these types exactly. The wider types go through
// memcpy because offset and stride may leave them unaligned. Normalized integers are scaled: an
// unsigned byte of 51 gives 51 / 255 = 0.2. The flag has no effect on 32-bit integers and floats.
double component(const unsigned char* at, int component_type, bool normalized) {
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<std::int8_t>(*at);
      // The signed range reaches one step further below zero: -128 / 127 is about -1.008, so it is
      // clamped to -1.
      return normalized ? std::max(v / 127., -1.) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return normalized ? *at / 255. : *at;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? std::max(v / 32767., -1.) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      return normalized ? v / 65535. : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
    // Only floats arrive here, as component_size has ruled out the other types.
    default: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

// the values of an accessor, `width` per element (padded with `pad`), each
// read checked against the bytes of its view and buffer
std::vector<double> read_accessor(const tinygltf::Model& model, int index,
                                  int width, double pad,
                                  const std::string& what) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    refuse(what, " names accessor ", index, ", out of range (",
           model.accessors.size(), " accessors)");
  }
  const tinygltf::Accessor& accessor = model.accessors[index];
  const int components = nb_components(accessor.type);
  const int size = component_size(accessor.componentType);
  // Fewer components than `width` are accepted and padded below; more would mean throwing values
  // away.
  if (components == 0 || size == 0 || components > width) {
    refuse(what, ": accessor ", index,
           " has a type this attribute cannot have");
  }
  if (accessor.sparse.isSparse) {
    refuse(what, ": accessor ", index, " is sparse, which is not read");
  }
  const std::uint64_t count = accessor.count;
  std::vector<double> values;
  if (accessor.bufferView < 0) {
    // zeros, of any count the file likes: nothing a surface is made of
    refuse(what, ": accessor ", index, " has no buffer view");
  }
  if (static_cast<std::size_t>(accessor.bufferView) >=
      model.bufferViews.size()) {
    refuse(what, ": accessor ", index, " names buffer view ",
           accessor.bufferView, ", out of range");
  }
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  if (view.buffer < 0 ||
      static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    refuse(what, ": buffer view ", accessor.bufferView, " names buffer ",
           view.buffer, ", out of range");
  }
  const auto& data = model.buffers[view.buffer].data;
  const std::uint64_t element = std::uint64_t(components) * size;
  // A stride of 0 means tightly packed: a VEC3 of floats then steps by 3 * 4 = 12 bytes.
  const std::uint64_t stride = view.byteStride != 0 ? view.byteStride : element;
  // Compares with the bytes really loaded. The accessor's own check below looks only at the view,
  // so it relies on this one.
  if (std::uint64_t{view.byteOffset} + view.byteLength > data.size()) {
    refuse(what, ": buffer view ", accessor.bufferView,
           " reaches past the end of its buffer (", view.byteOffset, " + ",
           view.byteLength, " bytes of ", data.size(), ")");
  }
  // The order of tests matters: the offset is checked before it is subtracted, and the division
  // comes before the product, so a huge count cannot overflow (count - 1) * stride. The last
  // element needs its own size and not a whole stride: 3 elements of 12 bytes at stride 16 need 2
  // * 16 + 12 = 44 bytes. A count of 0 passes and gives no values.
  if (count != 0 &&
      (stride < element || accessor.byteOffset > view.byteLength ||
       (count - 1) > (view.byteLength - accessor.byteOffset) / stride ||
       accessor.byteOffset + (count - 1) * stride + element >
           view.byteLength)) {
    refuse(what, ": accessor ", index, " of ", count,
           " elements reaches past the end of buffer view ",
           accessor.bufferView, " (", view.byteLength, " bytes)");
  }
  // By now the count is at most the view's length in bytes, so the memory reserved is bounded by
  // data that was loaded.
  values.reserve(count * width);
  const unsigned char* at = data.data() + view.byteOffset + accessor.byteOffset;
  for (std::uint64_t e = 0; e < count; ++e, at += stride) {
    for (int c = 0; c < width; ++c) {
      values.push_back(c < components
                           ? component(at + c * size, accessor.componentType,
                                       accessor.normalized)
                           : pad);
    }
  }
  return values;
}

// Points into the static table, so the result stays valid; null means the attribute is unknown.
const KnownAttribute* known_attribute(const std::string& name) {
  for (const auto& known : kKnownAttributes) {
    if (known.indexed ? absl::StartsWith(name, known.prefix)
                      : name == known.prefix) {
      return &known;
    }
  }
  return nullptr;
}

// Set 0 takes the plain channel name and the others add their suffix: TEXCOORD_0 becomes
// "texcoord" and TEXCOORD_1 becomes "texcoord 1".
std::string channel_name(const KnownAttribute& known, const std::string& name) {
  if (!known.indexed) {
    return known.channel;
  }
  const std::string set = name.substr(std::strlen(known.prefix));
  return set == "0" ? std::string(known.channel)
                    : absl::StrCat(known.channel, " ", set);
}

// A mode of -1 counts as triangles too, and add_triangles then treats it as a list.
// drop_weight_animations applies this same test to the JSON, so both agree on which primitives
// lose their morph targets.
bool is_triangles(int mode) {
  return mode == TINYGLTF_MODE_TRIANGLES ||
         mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
         mode == TINYGLTF_MODE_TRIANGLE_FAN || mode == -1;
}

}  // namespace

namespace {

// reads the primitives of triangles into the mesh, one region each; their
// attributes too with AttributeMode::keep
class PrimitiveReader {
 public:
  // Keeps references, so document, mesh and warnings must outlive the reader, and the document's
  // model must be loaded before read() is called.
  PrimitiveReader(GltfDocument& document, AttributeMode mode, RawMesh& mesh,
                  std::vector<std::string>& warnings)
      : document_(document),
        positions_only_(mode == AttributeMode::drop),
        mesh_(mesh),
        warnings_(warnings) {}

  // The order, by mesh and then by primitive, fixes the region numbers. Each primitive's triangles
  // end up next to each other in the mesh, which flattened_scene needs for its one range of
  // polygons per region.
  void read() {
    auto& model = document_.model;
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
      auto& primitives = model.meshes[m].primitives;
      for (std::size_t p = 0; p < primitives.size(); ++p) {
        if (is_triangles(primitives[p].mode)) {
          read_primitive(static_cast<int>(m), static_cast<int>(p));
        }
      }
    }
  }

 private:
  // Finds the attribute's channel by name or appends it. The index returned stays good when later
  // attributes append more channels.
  std::size_t channel(const KnownAttribute& known, const std::string& name) {
    const std::string channel = channel_name(known, name);
    auto& channels = mesh_.channels();
    for (std::size_t c = 0; c < channels.size(); ++c) {
      if (channels[c].name == channel) {
        return c;
      }
    }
    // The zeros cover earlier primitives only, so the current one's points must not be in the mesh
    // yet. With 100 points read before, a new texcoord channel starts with 200 zeros, and
    // read_attributes appends the current values after them.
    RawChannel added;
    added.name = channel;
    added.width = known.width;
    // glTF's v runs down from the image's top
    added.v_from_top = std::strcmp(known.channel, "texcoord") == 0;
    // the points read so far had none: zeros
    added.values.assign(mesh_.points().size() * known.width, 0.);
    channels.push_back(std::move(added));
    return channels.size() - 1;
  }

  // The order of steps is fixed: attributes go in before the points, because new channels are
  // sized by the points already there, and triangles before the region, because add_triangles
  // takes the number of regions as the new id.
  void read_primitive(int m, int p) {
    auto& model = document_.model;
    tinygltf::Primitive& primitive = model.meshes[m].primitives[p];
    const std::string where = absl::StrCat("mesh ", m, " primitive ", p);
    const auto position = primitive.attributes.find("POSITION");
    // A primitive skipped here gets no region, so region numbers can differ from primitive
    // numbers. PrimitiveRegion therefore records the mesh and primitive it came from.
    if (position == primitive.attributes.end()) {
      return;  // nothing to draw
    }
    const std::vector<double> points = read_accessor(
        model, position->second, 3, 0., absl::StrCat(where, " POSITION"));
    const std::size_t nb_points = points.size() / 3;
    // The total must be known to stay below NO_ID before it is narrowed to index_t.
    if (mesh_.points().size() + nb_points >= NO_ID) {
      fail("too many vertices");
    }
    const auto first = static_cast<index_t>(mesh_.points().size());

    PrimitiveRegion region{m, p, {}, first, static_cast<index_t>(nb_points)};
    if (!positions_only_) {
      read_attributes(primitive, where, nb_points, region);
    }
    auto& positions = mesh_.points();
    for (std::size_t v = 0; v < nb_points; ++v) {
      positions.push_back(
          {{points[3 * v], points[3 * v + 1], points[3 * v + 2]}});
    }
    // Reported in both attribute modes; nothing of the targets reaches the mesh.
    if (!primitive.targets.empty()) {
      const std::size_t n = primitive.targets.size();
      warnings_.push_back(absl::StrCat(where, ": ", n, " morph target",
                                       n == 1 ? "" : "s", " dropped"));
    }
    add_triangles(primitive.mode,
                  primitive_indices(primitive, where, nb_points), first);
    const tinygltf::Mesh& mesh = model.meshes[m];
    const int material = primitive.material;
    // Pushed along with document_.regions, so that one index serves both lists. An unnamed mesh
    // goes by its number, and a material index that is absent or out of range gives an empty name.
    mesh_.regions().push_back(
        {mesh.name.empty() ? absl::StrCat("mesh ", m) : mesh.name,
         material >= 0 &&
                 static_cast<std::size_t>(material) < model.materials.size()
             ? model.materials[material].name
             : std::string()});
    document_.regions.push_back(std::move(region));
  }

  // the values of the primitive's attributes, each into its channel; a
  // channel the primitive has no values for gets zeros
  void read_attributes(const tinygltf::Primitive& primitive,
                       const std::string& where, std::size_t nb_points,
                       PrimitiveRegion& region) {
    const auto& model = document_.model;
    // Marks the channels that get values from this primitive. Those still false at the end are
    // filled with zeros.
    std::vector<bool> filled(mesh_.channels().size(), false);
    for (const auto& attribute : primitive.attributes) {
      if (attribute.first == "POSITION") {
        continue;
      }
      const KnownAttribute* known = known_attribute(attribute.first);
      if (known == nullptr) {
        warnings_.push_back(absl::StrCat(where, ": attribute ", attribute.first,
                                         " is dropped"));
        continue;
      }
      const std::size_t c = channel(*known, attribute.first);
      // The call above may have appended a channel, so the marks grow with the list.
      filled.resize(mesh_.channels().size(), false);
      // Only colours are padded with 1, so a VEC3 colour (r, g, b) becomes the opaque (r, g, b,
      // 1).
      const double pad =
          known->width == 4 && std::strcmp(known->channel, "color") == 0 ? 1.
                                                                         : 0.;
      std::vector<double> values =
          read_accessor(model, attribute.second, known->width, pad,
                        absl::StrCat(where, " ", attribute.first));
      // A count that differs from POSITION's would shift the values of later primitives against
      // their points.
      if (values.size() != nb_points * known->width) {
        refuse(where, ": ", attribute.first, " has ",
               values.size() / known->width, " values for ", nb_points,
               " vertices");
      }
      auto& target = mesh_.channels()[c].values;
      target.insert(target.end(), values.begin(), values.end());
      filled[c] = true;
      const auto& accessor = model.accessors[attribute.second];
      region.attributes.push_back({attribute.first, mesh_.channels()[c].name,
                                   accessor.type, accessor.componentType});
    }
    // Keeps the channels in step with the points: for a primitive of 50 points, a missing texcoord
    // channel grows by 50 * 2 = 100 zeros.
    for (std::size_t c = 0; c < mesh_.channels().size(); ++c) {
      if (!filled[c]) {
        auto& values = mesh_.channels()[c].values;
        values.resize(values.size() + nb_points * mesh_.channels()[c].width,
                      0.);
      }
    }
  }

  // the primitive's indices, each checked; without an accessor, its points
  // in order
  std::vector<double> primitive_indices(const tinygltf::Primitive& primitive,
                                        const std::string& where,
                                        std::size_t nb_points) {
    const auto& model = document_.model;
    std::vector<double> indices;
    if (primitive.indices >= 0) {
      // Going through double loses nothing, as it holds 32-bit unsigned integers exactly.
      indices = read_accessor(model, primitive.indices, 1, 0.,
                              absl::StrCat(where, " indices"));
      // read_accessor checked the index: indices are unsigned integers
      const int type = model.accessors[primitive.indices].componentType;
      if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
          type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
          type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        refuse(where, ": its indices are not unsigned integers");
      }
    } else {
      indices.resize(nb_points);
      for (std::size_t i = 0; i < nb_points; ++i) {
        indices[i] = static_cast<double>(i);
      }
    }
    // Indices are still relative to this primitive. One past its points would, once `first` is
    // added, reach another primitive's points or run off the end.
    for (const double index : indices) {
      if (index >= nb_points) {
        refuse(where, " has vertex index ", index, ", out of range (",
               nb_points, " vertices)");
      }
    }
    return indices;
  }

  // the triangles of a list, a strip or a fan, over the points from
  // `first`, in the region about to be added
  void add_triangles(int mode, const std::vector<double>& indices,
                     index_t first) {
    // The number the region will have, since read_primitive pushes it after this call.
    const auto region_id = static_cast<index_t>(document_.regions.size());
    const auto add = [&](std::size_t a, std::size_t b, std::size_t c) {
      mesh_.add_triangle(first + static_cast<index_t>(indices[a]),
                         first + static_cast<index_t>(indices[b]),
                         first + static_cast<index_t>(indices[c]));
      mesh_.polygon_regions().push_back(region_id);
    };
    const std::size_t n = indices.size();
    if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
      // Four indices 0 1 2 3 give (0, 1, 2) and then (2, 1, 3), which face the same way. Fewer
      // than three give nothing.
      for (std::size_t i = 2; i < n; ++i) {
        // every other triangle of a strip turns the other way
        i % 2 == 0 ? add(i - 2, i - 1, i) : add(i - 1, i - 2, i);
      }
    } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
      // The first index is shared by the whole fan: 0 1 2 3 gives (0, 1, 2) and (0, 2, 3).
      for (std::size_t i = 2; i < n; ++i) {
        add(0, i - 1, i);
      }
    } else {
      // One or two indices left over at the end are passed over, so 7 indices give 2 triangles.
      for (std::size_t i = 0; i + 2 < n; i += 3) {
        add(i, i + 1, i + 2);
      }
    }
  }

  GltfDocument& document_;
  // When true, no channels are made and each region's attribute list stays empty.
  bool positions_only_;
  RawMesh& mesh_;
  std::vector<std::string>& warnings_;
};

}  // namespace

namespace {

// Four characters read as a little-endian word, so the first is the lowest byte: 0x67 is the
// letter g.
constexpr std::uint32_t kGlbMagic = 0x46546C67;     // "glTF"
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;    // "JSON"
constexpr std::uint32_t kBinaryChunk = 0x004E4942;  // "BIN\0"

// Copies the bytes in the machine's own order, which is GLB's order on a little-endian machine.
// The caller must make sure that 4 bytes are there from `at`.
std::uint32_t word(absl::string_view bytes, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

}  // namespace

// animations of morph weights have nothing left to move; nor do the
// weights of meshes whose primitives of triangles had all the targets
void drop_weight_animations(nlohmann::ordered_json& json,
                            std::vector<std::string>& warnings) {
  using Json = nlohmann::ordered_json;
  // Used in place of an array that is missing or of the wrong type, so that the loops run zero
  // times.
  Json none = Json::array();
  const auto meshes = json.find("meshes");
  for (auto& mesh :
       meshes != json.end() && meshes->is_array() ? *meshes : none) {
    const auto primitives = mesh.find("primitives");
    if (!mesh.is_object() || primitives == mesh.end() ||
        !primitives->is_array()) {
      continue;
    }
    // Primitives of points or lines keep their targets, so their mesh still needs its weights. A
    // primitive without a mode is one of triangles by glTF's default and does not count here.
    bool targets_left = false;
    for (const auto& primitive : *primitives) {
      const auto mode = primitive.find("mode");
      targets_left =
          targets_left ||
          (mode != primitive.end() && mode->is_number_integer() &&
           !is_triangles(mode->get<int>()) && primitive.contains("targets"));
    }
    if (!targets_left) {
      mesh.erase("weights");
    }
  }
  if (!json.contains("animations") || !json["animations"].is_array()) {
    return;
  }
  Json kept = Json::array();
  const auto& animations = json["animations"];
  // Warnings use the animation's number in the file, though those after a dropped one move up in
  // the result.
  for (std::size_t a = 0; a < animations.size(); ++a) {
    Json animation = animations[a];
    Json channels = Json::array();
    std::size_t nb_dropped = 0;
    const auto all = animation.find("channels");
    for (const auto& channel :
         all != animation.end() && all->is_array() ? *all : none) {
      const auto target = channel.find("target");
      const bool weights = target != channel.end() && target->is_object() &&
                           target->value("path", "") == "weights";
      if (weights) {
        ++nb_dropped;
      } else {
        channels.push_back(channel);
      }
    }
    if (nb_dropped != 0) {
      warnings.push_back(absl::StrCat(
          "animation ", a, ": ", nb_dropped,
          nb_dropped == 1 ? " channel" : " channels",
          " of morph target weights dropped",
          channels.empty() ? ", and the animation with them" : ""));
    }
    // Only channels are cut. The samplers stay in a kept animation, so the writer still counts the
    // accessors they name as used.
    animation["channels"] = channels;
    // An animation that had no channels to begin with goes too, but without a warning, as nothing
    // was dropped from it.
    if (!channels.empty()) {
      kept.push_back(std::move(animation));
    }
  }
  // glTF does not allow an empty animations array, so the key goes altogether.
  if (kept.empty()) {
    json.erase("animations");
  } else {
    json["animations"] = kept;
  }
}

// A percent sign without two hex digits after it is kept as it stands. For a%20b the digits give 2
// * 16 + 0 = 32, a space, and the index then skips both.
std::string uri_decoded(const std::string& uri) {
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string text;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 &&
        hex(uri[i + 2]) >= 0) {
      text += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    } else {
      text += uri[i];
    }
  }
  return text;
}

// Chunks are padded to 4 bytes, the JSON with spaces so that it still parses and the binary with
// zeros, and the lengths written include the padding. JSON of 10 bytes and a binary chunk of 5
// become 12 and 8, for a total of 12 + 8 + 12 + 8 + 8 = 48.
std::string glb_container(const std::string& json, absl::string_view binary) {
  std::string text = json;
  text.resize((text.size() + 3) / 4 * 4, ' ');
  std::string chunk(binary);
  chunk.resize((chunk.size() + 3) / 4 * 4, '\0');
  const auto put = [](std::string& out, std::uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), 4);
  };
  std::string out;
  const std::size_t total =
      12 + 8 + text.size() + (chunk.empty() ? 0 : 8 + chunk.size());
  put(out, kGlbMagic);
  put(out, 2);
  put(out, static_cast<std::uint32_t>(total));
  put(out, static_cast<std::uint32_t>(text.size()));
  put(out, kJsonChunk);
  out += text;
  if (!chunk.empty()) {
    put(out, static_cast<std::uint32_t>(chunk.size()));
    put(out, kBinaryChunk);
    out += chunk;
  }
  return out;
}

std::shared_ptr<const GltfDocument> read_gltf_document(
    const std::string& path, AttributeMode mode, RawMesh& mesh,
    std::vector<std::string>& warnings) {
  // what positions alone do not need is dropped without a word
  std::vector<std::string> unheard;
  // PrimitiveReader is given `warnings` itself, so dropped morph targets are reported in either
  // mode.
  std::vector<std::string>& beside_geometry =
      mode == AttributeMode::keep ? warnings : unheard;
  const bool binary = format_from_path(path) == MeshFormat::glb;
  const std::string content = read_input_file(path);
  // the refusals that keep memory and the stack bounded
  check_gltf_file(content, binary);

  // the check found the JSON chunk where it should be
  absl::string_view text = content, chunk;
  if (binary) {
    // After the 12-byte header come the JSON chunk's length at 12, its type at 16 and its text at
    // 20. A length of 10 pads to 12, which puts the next chunk's header at 32 and its bytes at 40.
    // Both views point into `content`, which must outlive them.
    const std::uint32_t length = word(content, 12);
    text = absl::string_view(content).substr(20, length);
    const std::size_t next = 20 + (std::size_t{length} + 3) / 4 * 4;
    // The binary chunk is optional, and its stated length is cut to what the file has left.
    if (next + 8 <= content.size() && word(content, next + 4) == kBinaryChunk) {
      chunk = absl::string_view(content).substr(
          next + 8, std::min<std::size_t>(word(content, next),
                                          content.size() - next - 8));
    }
  }
  auto document = std::make_shared<GltfDocument>();
  auto& json = document->json;
  json = nlohmann::ordered_json::parse(text.begin(), text.end());
  ignore_malformed_materials(json, beside_geometry);
  // tinygltf has to read the repaired text: the original could still hold the malformed
  // properties, and its model might then not match `json`.
  const std::string sanitized = json.dump();

  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(keep_image_bytes, nullptr);
  std::string error, warning;
  const std::size_t slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : path.substr(0, slash);
  // The repaired JSON may differ in length, so the GLB is put together anew around it.
  const std::string glb = binary ? glb_container(sanitized, chunk) : "";
  const bool read =
      binary ? loader.LoadBinaryFromMemory(
                   &document->model, &error, &warning,
                   reinterpret_cast<const unsigned char*>(glb.data()),
                   static_cast<unsigned>(glb.size()), directory)
             : loader.LoadASCIIFromString(
                   &document->model, &error, &warning, sanitized.data(),
                   static_cast<unsigned>(sanitized.size()), directory);
  // The message is brought onto one line, with a default text when tinygltf gave none.
  if (!read) {
    std::string message = error.empty() ? "tinygltf refused it" : error;
    std::replace(message.begin(), message.end(), '\n', ' ');
    refuse(absl::StripTrailingAsciiWhitespace(message));
  }
  auto& model = document->model;
  // With the flag off, the writer keeps the old accessors under their old numbers, so those held
  // inside such extensions still hold.
  for (const auto& used : model.extensionsUsed) {
    // what these extensions point at is not rewritten here
    if (used == "EXT_mesh_gpu_instancing" ||
        absl::StartsWith(used, "KHR_draco") ||
        absl::StartsWith(used, "EXT_meshopt")) {
      document->compactable = false;
    }
  }
  document->folder = std::filesystem::absolute(directory).string();
  // An empty URI or a data: URI names no file beside this one. Escapes are decoded first, so
  // a%20b.bin is listed with a space in its name.
  const auto beside = [&](const std::string& uri) {
    if (!uri.empty() && !absl::StartsWith(uri, "data:")) {
      document->files.push_back(
          (std::filesystem::path(document->folder) / uri_decoded(uri))
              .lexically_normal()
              .string());
    }
  };
  for (const auto& buffer : model.buffers) {
    beside(buffer.uri);
  }
  for (const auto& image : model.images) {
    beside(image.uri);
  }
  PrimitiveReader(*document, mode, mesh, warnings).read();
  // Changes the JSON alone: `model` still has the weights and animations as loaded. Accessors are
  // left in place, so their numbers go on matching the model's.
  drop_weight_animations(json, beside_geometry);
  return document;
}

}  // namespace host
}  // namespace varnel
