/*
 * Refuses a glTF or GLB file that cannot be read in bounded memory, working from its JSON alone.
 * The JSON text is taken out of the GLB container if there is one, parsed, then checked for its
 * version, required mesh compression and data URIs. Node parents are derived from the child lists
 * and depths from the parents; the depths then give the order in which mesh sizes are summed up
 * the trees. These steps cannot be swapped: node_depths relies on the single parent that
 * node_parents enforces, and the sums rely on both. Every refusal goes through refuse, which does
 * not return.
 */
#include "gltf/gltf_scene_check.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <nlohmann/json.hpp>

#include "content/byte_reader.h"
#include "files/file_problem.h"

namespace varnel {
namespace host {
namespace {

using Json = nlohmann::json;

// Means both "no valid index" and "no parent". It cannot be mistaken for a real index, as index_in
// answers only values below the array's size.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t kGlbMagic = 0x46546C67;       // "glTF"
constexpr std::uint32_t kJsonChunkType = 0x4E4F534A;  // "JSON"

template <typename... Args>
[[noreturn]] void refuse(const Args&... pieces) {
  fail("cannot read it as glTF: ", pieces...);
}

absl::string_view json_of_glb(absl::string_view content) {
  ByteReader reader(content, false);
  // The 12 bytes are the magic, the version and the total length; testing for them first keeps the
  // three reads below within the content.
  if (!reader.has(12) || reader.get<std::uint32_t>() != kGlbMagic) {
    refuse("a GLB file starts with \"glTF\"");
  }
  const auto version = reader.get<std::uint32_t>();
  if (version != 2) {
    refuse("GLB version ", version, ", only version 2 is read");
  }
  reader.skip(4);  // total length
  if (!reader.has(8)) {
    refuse("the GLB file has no JSON chunk");
  }
  const auto length = reader.get<std::uint32_t>();
  // The chunk's length comes before its type, so both reads must stay in this order. The last test
  // runs after the 8 header bytes are consumed and so measures what is left for the JSON itself.
  if (reader.get<std::uint32_t>() != kJsonChunkType || !reader.has(length)) {
    refuse("the GLB file has no JSON chunk");
  }
  // A view into content, not a copy: content must outlive it.
  return content.substr(reader.offset(), length);
}

// a count that stops growing past the limit instead of wrapping
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  // Both clamps are needed: b may be any 64-bit count from the file, while a is 0 or an earlier
  // result. With the limit at 100000000 the inner sum is at most 200000002, and the result stops
  // at 100000001, which still compares as over the limit.
  return std::min(a + std::min(b, kMaxGltfInstancedElements + 1),
                  kMaxGltfInstancedElements + 1);
}

// an index into an array of `size`, or kNone
std::size_t index_in(const Json& value, std::size_t size) {
  // Negative numbers, fractions such as 1.0, strings and null all give kNone. The comparison is
  // made in 64 bits, before the value is narrowed to size_t.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() >= size) {
    return kNone;
  }
  return static_cast<std::size_t>(value.get<std::uint64_t>());
}

const Json& member(const Json& object, const char* name) {
  // One shared null stands for whatever is absent, so lookups can be nested without a test at each
  // level: member of a null is null again.
  static const Json missing;
  if (!object.is_object()) {
    return missing;
  }
  const auto it = object.find(name);
  return it == object.end() ? missing : *it;
}

bool is_base64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

constexpr std::size_t kLongestMediaType = 64;

// "application/octet-stream", with parameters ("; charset=...") allowed
bool is_media_type(char c) {
  // strchr also finds the terminating zero of its list, so a zero character, which a JSON string
  // can hold, has to be ruled out first.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$&^_.+-/;=", c) != nullptr);
}

// embedded data must be plain base64, its media type one: a broken URI is
// said where it is, not decoded into other bytes
void check_data_uris(const Json& document, const char* array,
                     const char* element) {
  const Json& items = member(document, array);
  if (!items.is_array()) {
    return;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& uri = member(items[i], "uri");
    if (!uri.is_string()) {
      continue;
    }
    const std::string& text = uri.get_ref<const std::string&>();
    if (text.rfind("data:", 0) != 0) {
      continue;
    }
    // glTF embeds base64 alone
    const std::size_t comma = text.find(',');
    // 12 is the length of "data:" (5) plus ";base64" (7), so comma - 7 never reaches back into the
    // scheme. "data:;base64," has its comma at 12 and passes with an empty media type.
    if (comma == std::string::npos || comma < 12 ||
        text.compare(comma - 7, 7, ";base64") != 0) {
      refuse(element, " ", i, " has a data URI that is not ",
             "\"data:TYPE/SUBTYPE;base64,...\"");
    }
    // the media types glTF uses have two dozen characters
    if (comma - 12 > kLongestMediaType) {
      refuse(element, " ", i, " has a data URI whose media type is longer ",
             "than ", kLongestMediaType, " characters");
    }
    // Covers what lies between "data:" and ";base64". In "data:image/png;base64," the comma is at
    // 21, so offsets 5 to 13 are tested.
    for (std::size_t c = 5; c < comma - 7; ++c) {
      if (!is_media_type(text[c])) {
        refuse(element, " ", i, " has a data URI whose media type has a ",
               "character that no media type has, at offset ", c);
      }
    }
    // and one without its slash ("data:image;base64,...") is none
    const std::size_t end = text.find(';', 5);
    const std::size_t slash = text.find('/', 5);
    // The first semicolon ends the type, and there is one, since ";base64" was found above. For
    // "image/png" end is 14 and slash 10, which passes; "image/" has its slash at end - 1 and is
    // refused. Without a slash the search gives npos or a slash of the base64 data, both past end.
    // An empty type (end at 5) is let through.
    if (end > 5 && (slash >= end - 1 || slash == 5)) {
      refuse(element, " ", i, " has a data URI whose media type is not ",
             "type/subtype");
    }
    for (std::size_t c = comma + 1; c < text.size(); ++c) {
      if (!is_base64(text[c])) {
        refuse(element, " ", i, " has a data URI with a character that is ",
               "not base64 at offset ", c - comma - 1);
      }
    }
  }
}

// the vertices and indices of each mesh, as its accessors declare them
std::vector<std::uint64_t> mesh_sizes(const Json& document) {
  const Json& accessors = member(document, "accessors");
  const std::size_t nb_accessors = accessors.is_array() ? accessors.size() : 0;
  const auto count_of = [&](const Json& accessor_index) -> std::uint64_t {
    const std::size_t a = index_in(accessor_index, nb_accessors);
    // The conditional yields a value, not a reference, so count is bound to a temporary that lives
    // until the lambda returns. A bad accessor index or count adds 0 instead of being refused.
    const Json& count = a == kNone ? Json() : member(accessors[a], "count");
    return count.is_number_unsigned() ? count.get<std::uint64_t>() : 0;
  };
  std::vector<std::uint64_t> sizes;
  const Json& meshes = member(document, "meshes");
  if (!meshes.is_array()) {
    return sizes;
  }
  for (const Json& mesh : meshes) {
    std::uint64_t size = 0;
    const Json& primitives = member(mesh, "primitives");
    if (primitives.is_array()) {
      for (const Json& primitive : primitives) {
        // A primitive with 24 positions and 36 indices adds 60. An accessor shared by two
        // primitives is counted for both.
        size =
            add(size,
                count_of(member(member(primitive, "attributes"), "POSITION")));
        size = add(size, count_of(member(primitive, "indices")));
      }
    }
    // A mesh without usable primitives still gets its entry, so that sizes stays indexed by mesh
    // number.
    sizes.push_back(size);
  }
  return sizes;
}

// the parent of each node; refuses a graph that is not disjoint trees
std::vector<std::size_t> node_parents(const Json& nodes) {
  const std::size_t nb_nodes = nodes.size();
  std::vector<std::size_t> parent(nb_nodes, kNone);
  for (std::size_t n = 0; n < nb_nodes; ++n) {
    const Json& children = member(nodes[n], "children");
    if (children.is_null()) {
      continue;
    }
    if (!children.is_array()) {
      refuse("the children of node ", n, " are not an array");
    }
    for (const Json& child : children) {
      const std::size_t c = index_in(child, nb_nodes);
      if (c == kNone) {
        refuse("node ", n, " has child ", child.dump(), ", out of range (",
               nb_nodes, " nodes)");
      }
      // The slot is filled by the first node that lists c, so a second listing shows up here. A
      // node listing itself gets through and is caught as a cycle by node_depths.
      if (parent[c] != kNone) {
        refuse("node ", c, " is a child of node ", parent[c],
               parent[c] == n ? std::string(" twice")
                              : absl::StrCat(" and of node ", n),
               " (the nodes must form disjoint trees)");
      }
      parent[c] = n;
    }
  }
  return parent;
}

// the level of each node below its root; refuses a cycle and a hierarchy
// deeper than the limit. Each node has one parent at most, so a walk up
// that meets a node of its own path has found a cycle
std::vector<std::size_t> node_depths(const std::vector<std::size_t>& parent) {
  std::vector<std::size_t> depth(parent.size(), kNone);
  std::vector<bool> on_path(parent.size(), false);
  std::vector<std::size_t> path;
  for (std::size_t n = 0; n < parent.size(); ++n) {
    path.clear();
    std::size_t up = n;
    // A known depth ends the walk, so each node joins a path once and the whole pass stays linear,
    // even for one long chain.
    while (up != kNone && depth[up] == kNone) {
      if (on_path[up]) {
        refuse("node ", up, " is its own ancestor");
      }
      on_path[up] = true;
      path.push_back(up);
      up = parent[up];
    }
    // The topmost node of the path is a root (level 0) or hangs below a node already measured.
    // With the chain 2 > 1 > 0, starting at 0 collects 0, 1, 2, and going back gives them levels
    // 2, 1, 0.
    std::size_t level = up == kNone ? 0 : depth[up] + 1;
    for (auto it = path.rbegin(); it != path.rend(); ++it, ++level) {
      // Levels count from 0, so with a limit of 1000 the deepest node allowed is at level 999.
      if (level >= kMaxGltfNodeDepth) {
        refuse("the node hierarchy is deeper than ", kMaxGltfNodeDepth,
               " levels (at node ", *it, ")");
      }
      depth[*it] = level;
      on_path[*it] = false;
    }
  }
  return depth;
}

}  // namespace

void check_gltf_file(absl::string_view content, bool binary) {
  const absl::string_view text = binary ? json_of_glb(content) : content;
  Json document;
  try {
    document = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    refuse("its JSON does not parse (at byte ", error.byte, ")");
  }
  if (!document.is_object()) {
    refuse("its JSON is not an object");
  }
  const Json& version = member(member(document, "asset"), "version");
  // The type test comes first because get would throw on a version that is not a string. Any "2."
  // version passes, "2.1" as well as "2.0".
  if (!version.is_string() || version.get<std::string>().rfind("2.", 0) != 0) {
    refuse("not glTF 2.0 (asset.version is ", version.dump(), ")");
  }

  // without them the accessors point nowhere, which is all a reader says
  const Json& required = member(document, "extensionsRequired");
  for (const char* compression :
       {"KHR_draco_mesh_compression", "EXT_meshopt_compression"}) {
    if (required.is_array() && std::find(required.begin(), required.end(),
                                         compression) != required.end()) {
      refuse("it requires the extension ", compression,
             " (compressed meshes), which is not supported");
    }
  }

  check_data_uris(document, "buffers", "buffer");
  check_data_uris(document, "images", "image");

  const Json& nodes = member(document, "nodes");
  if (!nodes.is_null() && !nodes.is_array()) {
    refuse("\"nodes\" is not an array");
  }
  const std::size_t nb_nodes = nodes.is_array() ? nodes.size() : 0;
  const auto parent = node_parents(nodes.is_array() ? nodes : Json::array());
  const auto depth = node_depths(parent);

  // what each node brings once instanced, summed from the deepest up
  const auto sizes = mesh_sizes(document);
  std::vector<std::uint64_t> subtree(nb_nodes, 0);
  for (std::size_t n = 0; n < nb_nodes; ++n) {
    const std::size_t m = index_in(member(nodes[n], "mesh"), sizes.size());
    // A mesh counts once for each node that uses it: 200000 elements under 1000 nodes make
    // 200000000, over the limit, however small the file.
    subtree[n] = m == kNone ? 0 : sizes[m];
  }
  std::vector<std::size_t> order(nb_nodes);
  std::iota(order.begin(), order.end(), 0);
  // Deepest first, so a node's sum is complete before it is added to its parent's. For a chain
  // with meshes of 10, 20 and 30 elements from the root down, the middle node reaches 50 and the
  // root 60.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return depth[a] > depth[b]; });
  for (const std::size_t n : order) {
    if (parent[n] != kNone) {
      subtree[parent[n]] = add(subtree[parent[n]], subtree[n]);
    }
  }
  std::uint64_t total = 0;
  const Json& scenes = member(document, "scenes");
  if (scenes.is_array() && !scenes.empty()) {
    for (const Json& scene : scenes) {
      const Json& roots = member(scene, "nodes");
      if (!roots.is_array()) {
        continue;
      }
      for (const Json& root : roots) {
        const std::size_t r = index_in(root, nb_nodes);
        // A node listed by two scenes counts in both, and a root index out of range adds nothing.
        total = add(total, r == kNone ? 0 : subtree[r]);
      }
    }
  } else {
    // Without scenes the trees' roots are summed, which takes in every node exactly once.
    for (std::size_t n = 0; n < nb_nodes; ++n) {
      total = add(total, parent[n] == kNone ? subtree[n] : 0);
    }
  }
  if (total > kMaxGltfInstancedElements) {
    refuse("more than ", kMaxGltfInstancedElements,
           " vertices and indices once its nodes are instanced");
  }
}

}  // namespace host
}  // namespace varnel
