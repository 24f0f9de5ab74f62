/*
 * Writes a GltfDocument back with new triangles, as a GLB or as glTF with its buffer embedded.
 * encode_gltf_document works on a copy of the JSON: new primitives come first, then the accessors
 * still referenced are kept and renumbered, and their views are copied into one GltfBuffer. New
 * accessors and images are added to that buffer, and GltfBuffer::file joins it with the JSON. The
 * steps depend on their order, because each one uses numbers the one before it settled. The
 * document itself is not changed.
 */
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
// References from this number up mean accessors just added, until kept_accessors gives them their
// final place.
constexpr std::int64_t kNew = kNewAccessor;

// Tries the stated type, then image_type_of on the bytes, then the data: URI, then the file
// extension. In data:image/png;base64 the semicolon is at 14, so 14 - 5 = 9 characters from
// position 5 give image/png. With nothing to go by, the answer is image/jpeg.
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

// every place of the document that holds an accessor index
template <typename Visit>
void for_each_accessor_reference(Json& json, const Visit& visit) {
  // Missing arrays and elements of the wrong type are passed over, so visitors only see integers.
  // kept_accessors runs this walk twice, to mark and to renumber, and both must cover the same
  // places.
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

// each primitive with triangles left written anew; answers the accessors
// added, numbered from kNew
std::vector<NewAccessor> write_primitives(const GltfDocument& document,
                                          const SurfaceArrays& arrays,
                                          Json& json) {
  // Triangles are sorted by region first, keeping their order. Each region number must be below
  // the number of the document's regions.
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
  // The position in this list is the accessor's number minus kNew, so its order must hold until
  // GltfBuffer::place.
  return added;
}

// the accessors still used, old ones first, then the new ones (not placed
// yet), every reference to them renumbered; answers the old ones kept
Json kept_accessors(const GltfDocument& document, Json& json) {
  const std::size_t nb_accessors = document.model.accessors.size();
  // When the document is not compactable, every old accessor starts as used and so keeps its
  // number. Otherwise those that only replaced primitives named fall away, which is why
  // write_primitives must run before.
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
    // New accessors follow the kept ones: with 5 kept, kNew + 2 becomes 5 + 2 = 7. An old index
    // out of range is left as it is.
    if (a >= kNew) {
      index = nb_kept + (a - kNew);
    } else if (a >= 0 && static_cast<std::uint64_t>(a) < nb_accessors) {
      index = accessor_at[a];
    }
  });
  return accessors;
}

// calls visit with each bufferView field of the accessor and its sparse parts
template <typename Object, typename Visit>
void for_each_view_holder(Object& accessor, const Visit& visit) {
  // The accessor itself may have no bufferView, as a sparse one can start from zeros, so visitors
  // must look for the field.
  visit(accessor);
  const auto sparse = accessor.find("sparse");
  if (sparse != accessor.end() && sparse->is_object()) {
    for (const char* part : {"indices", "values"}) {
      const auto found = sparse->find(part);
      if (found != sparse->end() && found->is_object()) {
        visit(*found);
      }
    }
  }
}

// the views still used, by the old accessors kept and by images left
// where they were, copied into the buffer; answers where each view went
// (-1: gone)
std::vector<std::int64_t> copy_used_views(const GltfDocument& document,
                                          Json& json, const Json& accessors,
                                          GltfBuffer& buffer) {
  const tinygltf::Model& model = document.model;
  const std::size_t nb_views = model.bufferViews.size();
  std::vector<bool> view_used(nb_views, !document.compactable);
  const auto use_view = [&](const Json& object) {
    const auto found = object.find("bufferView");
    if (found != object.end() && found->is_number_unsigned() &&
        found->get<std::uint64_t>() < nb_views) {
      view_used[found->get<std::size_t>()] = true;
    }
  };
  for (const auto& accessor : accessors) {
    for_each_view_holder(accessor, use_view);
  }
  auto& images = json["images"];
  // Images with loaded bytes do not mark their view, since store_images writes those bytes into a
  // view of their own and the old copy would be a duplicate.
  for (std::size_t i = 0; i < model.images.size(); ++i) {
    if (model.images[i].image.empty()) {
      use_view(images[i]);
    }
  }
  std::vector<std::int64_t> view_at(nb_views, -1);
  for (std::size_t v = 0; v < nb_views; ++v) {
    const auto& view = model.bufferViews[v];
    if (!view_used[v] || view.buffer < 0 ||
        static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
      continue;
    }
    const auto& data = model.buffers[view.buffer].data;
    // Checked again before the copy, as views that no triangle primitive read were not checked by
    // read_accessor.
    if (std::uint64_t{view.byteOffset} + view.byteLength > data.size()) {
      fail("buffer view ", v, " reaches past the end of its buffer");
    }
    // The old view's JSON goes along, so fields such as byteStride survive; add_view sets only the
    // buffer, offset and length anew.
    view_at[v] = static_cast<std::int64_t>(buffer.add_view(
        reinterpret_cast<const char*>(data.data()) + view.byteOffset,
        view.byteLength, json["bufferViews"][v]));
  }
  return view_at;
}

// the object's bufferView renumbered to where the view went
void move_view(Json& object, const std::vector<std::int64_t>& view_at) {
  const auto found = object.find("bufferView");
  if (found != object.end() && found->is_number_unsigned() &&
      found->get<std::uint64_t>() < view_at.size()) {
    *found = view_at[found->get<std::size_t>()];
  }
}

// images read into bytes go into the buffer, their bytes as they were
// read; the others keep their view, renumbered
void store_images(const GltfDocument& document, Json& json,
                  const std::vector<std::int64_t>& view_at,
                  GltfBuffer& buffer) {
  const tinygltf::Model& model = document.model;
  auto& images = json["images"];
  for (std::size_t i = 0; i < model.images.size(); ++i) {
    const tinygltf::Image& image = model.images[i];
    if (image.image.empty()) {
      move_view(images[i], view_at);
      continue;
    }
    buffer.embed_image(
        images[i],
        absl::string_view(reinterpret_cast<const char*>(image.image.data()),
                          image.image.size()),
        image_mime_type(image));
  }
  // Looking up "images" above creates a null entry when the document has none, and it must not be
  // written out.
  if (images.is_null()) {
    json.erase("images");
  }
}

}  // namespace

std::string encode_gltf_document(const GltfDocument& document,
                                 const SurfaceArrays& arrays, bool binary) {
  // Must come first, as write_primitives looks up a region for each triangle.
  if (arrays.attributes == nullptr ||
      arrays.triangle_regions.size() != arrays.triangles.size()) {
    fail("the glTF scene needs the primitive of every triangle");
  }
  Json json = document.json;
  std::vector<NewAccessor> added = write_primitives(document, arrays, json);
  Json accessors = kept_accessors(document, json);
  GltfBuffer buffer;
  const std::vector<std::int64_t> view_at =
      copy_used_views(document, json, accessors, buffer);
  // Renumbering has to come before place: the accessors added there already hold final view
  // numbers, which a second mapping would send elsewhere.
  for (auto& accessor : accessors) {
    for_each_view_holder(accessor,
                         [&](Json& object) { move_view(object, view_at); });
  }
  buffer.place(added, accessors);
  store_images(document, json, view_at, buffer);
  json["accessors"] = std::move(accessors);
  return buffer.file(std::move(json), binary);
}

// Each view starts at a multiple of 4, the widest component size glTF has: after 10 bytes the next
// one starts at 12. The number returned is the view's final index. `bytes` must not point into
// this buffer, which may move as it grows.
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

// Uses up `added`, moving its JSON out. Appending in list order is what makes the numbers given by
// kept_accessors come true.
void GltfBuffer::place(std::vector<NewAccessor>& added, Json& accessors) {
  for (auto& added_accessor : added) {
    Json view = {{"target", added_accessor.target}};
    // A stride of 0 means tightly packed, and the field is then left out.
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
  // A glTF image has either a URI or a buffer view, and with a view it must state its type.
  image.erase("uri");
  image["mimeType"] = mime_type;
  image["bufferView"] = add_view(bytes.data(), bytes.size(), Json::object());
}

// Moves the views out, so it can be called once, after the last add_view. The padding comes before
// byteLength is taken, so the length matches the GLB chunk. In a GLB the buffer has no URI, which
// is how it refers to the binary chunk.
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
