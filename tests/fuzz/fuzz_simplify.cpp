// simplify on small triangle sets decoded from the bytes:
//   bytes 0-1  scale 10^e, e = (b0 + 256 b1) % 601 - 300 (1e-300 .. 1e300)
//   byte 2     number of vertices, 3 + b % 30
//   byte 3     what the caller did before the call: bit 0 enabled the
//              edges; bit 1 deleted every fourth triangle through the
//              builder, bit 2 then the vertices left without one, neither
//              compacted
//   3 bytes    per vertex: lattice coordinates b % 9 - 4, times the scale
//   3 bytes    per triangle (at most 96): corner indices modulo the vertex
//              count; triangles repeating a corner are skipped
// Shared, duplicate, degenerate and non-manifold configurations all occur.
// simplify must answer true and leave a sound, compacted surface equal to
// its dump, with as many isolated vertices as before; every component of the
// input stays one component, and a manifold one keeps its Euler
// characteristic, its boundary loops and its orientation and stays manifold.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>

#include "platform/mesh/basic/variable_attribute.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "platform/mesh/surface/triangulated_surface_io.h"
#include "support.h"
#include "surface_checks.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace {

using Surface = TriangulatedSurface<3>;
using ComponentAttribute = VariableAttribute<index_t>;

// The labels travel as a vertex attribute under this name because simplify compacts the surface: a
// plain vector indexed by the old vertex numbers would no longer match afterwards.
const char* const kComponentAttribute = "fuzz component";
constexpr std::size_t kMaxTriangles = 96;

std::unique_ptr<Surface> decode(const std::uint8_t* data, std::size_t size) {
  // Reads past the end give 0, so every input decodes, even an empty one: it becomes three
  // vertices at -4e-300 in each coordinate and no triangles.
  const auto byte = [&](std::size_t i) -> unsigned {
    return i < size ? data[i] : 0;
  };
  // The cast to int comes before the subtraction, as unsigned arithmetic could not go below zero.
  // Bytes 44 and 1 give 44 + 256 = 300, so exponent 0 and scale 1.
  const int exponent = static_cast<int>((byte(0) | byte(1) << 8) % 601) - 300;
  const double scale = std::pow(10., exponent);
  const index_t nb_vertices = 3 + byte(2) % 30;
  const unsigned flags = byte(3);
  auto surface = std::make_unique<Surface>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  std::size_t next = 4;
  for (index_t v = 0; v < nb_vertices; ++v, next += 3) {
    std::array<double, 3> coordinates;
    for (int c = 0; c < 3; ++c) {
      // Again cast before subtracting: byte 0 gives -4, 8 gives 4 and 9 starts over at -4. So few
      // lattice points make coinciding and collinear vertices frequent.
      coordinates[c] = (static_cast<int>(byte(next + c) % 9) - 4) * scale;
    }
    builder->create_vertex(Point<3>{coordinates});
  }
  // Only whole triples count; one or two trailing bytes are ignored. With 3 vertices the triangles
  // start at byte 4 + 9 = 13. A skipped triple still uses up one of the 96 turns.
  for (std::size_t t = 0; t < kMaxTriangles && next + 3 <= size;
       ++t, next += 3) {
    const std::array<index_t, 3> corners{{byte(next) % nb_vertices,
                                          byte(next + 1) % nb_vertices,
                                          byte(next + 2) % nb_vertices}};
    if (corners[0] != corners[1] && corners[1] != corners[2] &&
        corners[2] != corners[0]) {
      builder->create_triangle(corners);
    }
  }
  if (flags & 1) {
    surface->enable_edges();
  }
  if (flags & 2) {
    // Deletes triangles 3, 7, 11 and so on. Without compaction the indices stay put, so stepping
    // by four remains right while deleting.
    for (index_t t = 3; t < surface->nb_polygons(); t += 4) {
      builder->delete_triangle(t);
    }
  }
  // Has to follow the triangle deletion to catch the vertices it isolates. The bit also works
  // without bit 1, and then removes the vertices that no triangle ever used.
  if (flags & 4) {
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
      if (surface->polygons_around_vertex(v).empty()) {
        builder->delete_isolated_vertex(v);
      }
    }
  }
  return surface;
}

// Components are numbered from 0 to count - 1 in the order of their lowest vertex index.
struct Components {
  // per vertex; NO_ID for vertices without triangles
  std::vector<index_t> labels;
  index_t count{0};
};

// components of triangles joined through shared vertices, as in
// checks::summarize_topology
Components label_components(const Surface& surface) {
  std::vector<index_t> parent(surface.nb_vertices());
  std::iota(parent.begin(), parent.end(), 0);
  // Finds the representative in a union-find forest, where a root is its own parent. Each step
  // hangs v on its grandparent, which shortens the path for later lookups.
  const auto root = [&](index_t v) {
    while (parent[v] != v) {
      v = parent[v] = parent[parent[v]];
    }
    return v;
  };
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& corners = surface.polygon_vertices(t);
    // Hangs the roots of corners 1 and 2 below the root of corner 0. When they are joined already,
    // a root is set to itself and nothing changes.
    parent[root(corners[1])] = root(corners[0]);
    parent[root(corners[2])] = root(corners[0]);
  }
  Components components;
  components.labels.assign(surface.nb_vertices(), NO_ID);
  std::map<index_t, index_t> numbers;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    // A vertex without triangles is its own root and would count as a component, so it keeps
    // NO_ID.
    if (!surface.polygons_around_vertex(v).empty()) {
      // emplace adds a root only when it is new, with the map's size before the insertion as its
      // number: roots 5, 5, 2 get 0, 0, 1.
      components.labels[v] =
          numbers.emplace(root(v), numbers.size()).first->second;
    }
  }
  components.count = static_cast<index_t>(numbers.size());
  return components;
}

// the live triangles whose first corner has the label, as a surface of
// their own
std::unique_ptr<Surface> extract(const Surface& surface,
                                 const ComponentAttribute& labels,
                                 index_t label) {
  auto part = std::make_unique<Surface>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*part);
  std::vector<index_t> renumbered(surface.nb_vertices(), NO_ID);
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto& corners = surface.polygon_vertices(t);
    // One corner is enough: label_components gives the corners of a triangle one label, and after
    // simplify the fuzz target checks for mixed labels before it extracts.
    if (surface.is_polygon_removed(t) || labels.value(corners[0]) != label) {
      continue;
    }
    std::array<index_t, 3> local;
    for (int c = 0; c < 3; ++c) {
      // A reference into the table, so the new index is remembered and later triangles share the
      // vertex. Vertices of no chosen triangle are never created, and the corner order, hence the
      // orientation, is kept.
      index_t& slot = renumbered[corners[c]];
      if (slot == NO_ID) {
        slot = builder->create_vertex(surface.point(corners[c]));
      }
      local[c] = slot;
    }
    builder->create_triangle(local);
  }
  return part;
}

// Removed vertices are left out, so the count can be compared across the compaction.
index_t count_isolated_vertices(const Surface& surface) {
  index_t count = 0;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    count += !surface.is_vertex_removed(v) &&
                     surface.polygons_around_vertex(v).empty()
                 ? 1
                 : 0;
  }
  return count;
}

// The name is relative, so this must run while InScratchDirectory is alive. Sizes are compared
// first, which keeps the loops within both surfaces.
void expect_same_as_dump(const Surface& surface) {
  const auto dumped = load_triangulated_surface("modified_iter1.tn_tsf3d");
  if (dumped->nb_vertices() != surface.nb_vertices() ||
      dumped->nb_polygons() != surface.nb_polygons()) {
    fuzz::fail("the dump differs from the result in size");
  }
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    if (dumped->point(v) != surface.point(v)) {
      fuzz::fail(absl::StrCat("the dump moves vertex ", v));
    }
  }
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    if (dumped->polygon_vertices(t) != surface.polygon_vertices(t)) {
      fuzz::fail(absl::StrCat("the dump changes triangle ", t));
    }
  }
}

}  // namespace
}  // namespace varnel

// libFuzzer calls this once, before the first input, so the library is set up a single time for
// the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varnel::PlenthQEMProxyLibrary::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace varnel;
  auto surface = decode(data, size);
  const auto components = label_components(*surface);
  auto attribute = surface->vertex_attribute_manager()
                       .find_or_create_attribute<VariableAttribute, index_t>(
                           kComponentAttribute, NO_ID);
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    attribute->set_value(v, components.labels[v]);
  }
  // Taken now because simplify changes the surface in place.
  std::vector<checks::TopologySummary> before;
  for (index_t c = 0; c < components.count; ++c) {
    before.push_back(
        checks::summarize_topology(*extract(*surface, *attribute, c)));
  }
  const index_t isolated_before = count_isolated_vertices(*surface);
  // Checked before simplify, so a broken input is reported as such and not as a fault of the
  // simplification.
  fuzz::expect_sound(*surface, "the decoded input");

  // simplify writes its trace and its dump into the working directory
  fuzz::InScratchDirectory scratch;
  // fail aborts and does not throw, so the handler below sees only what simplify throws.
  try {
    if (!simplify(*surface)) {
      fuzz::fail("simplify answered false");
    }
  } catch (const std::exception& error) {
    fuzz::fail(absl::StrCat("simplify threw: ", error.what()));
  }

  fuzz::expect_sound(*surface, "the simplified surface");
  // Holds also when bit 0 enabled the edges before the call.
  if (surface->are_edges_enabled() ||
      surface->vertex_attribute_manager().attribute_exists("vertex normal")) {
    fuzz::fail("simplify left its edges or its normals behind");
  }
  if (surface->nb_active_vertices() != surface->nb_vertices() ||
      surface->nb_active_polygons() != surface->nb_polygons()) {
    fuzz::fail("the simplified surface holds removed elements");
  }
  if (count_isolated_vertices(*surface) != isolated_before) {
    fuzz::fail("simplify changed the number of isolated vertices");
  }
  for (index_t t = 0; t < surface->nb_polygons(); ++t) {
    const auto& corners = surface->polygon_vertices(t);
    // NO_ID here would mean that a triangle now uses a vertex that was isolated in the input.
    const index_t label = attribute->value(corners[0]);
    if (label == NO_ID || attribute->value(corners[1]) != label ||
        attribute->value(corners[2]) != label) {
      fuzz::fail(absl::StrCat("triangle ", t, " mixes components"));
    }
  }
  for (index_t c = 0; c < before.size(); ++c) {
    const auto after =
        checks::summarize_topology(*extract(*surface, *attribute, c));
    const auto& input = before[c];
    const std::string which = absl::StrCat("component ", c, ": ");
    // Tested before the number of components, as an empty part would otherwise be reported as
    // split into 0.
    if (after.nb_triangles == 0) {
      fuzz::fail(absl::StrCat(which, "vanished"));
    }
    if (after.nb_components != 1) {
      fuzz::fail(absl::StrCat(which, "split into ", after.nb_components));
    }
    // A non-manifold component only has to survive in one piece; the stricter checks below need a
    // manifold input.
    if (!input.is_manifold()) {
      continue;
    }
    if (!after.is_manifold()) {
      fuzz::fail(absl::StrCat(which, "manifold before, not after"));
    }
    if (after.euler_characteristic != input.euler_characteristic) {
      fuzz::fail(absl::StrCat(which, "Euler characteristic ",
                              input.euler_characteristic, " became ",
                              after.euler_characteristic));
    }
    if (after.nb_boundary_loops != input.nb_boundary_loops) {
      fuzz::fail(absl::StrCat(which, input.nb_boundary_loops,
                              " boundary loops became ",
                              after.nb_boundary_loops));
    }
    // Only a consistent orientation has to be kept; an input with inconsistent edges may end with
    // any number of them.
    if (input.nb_inconsistent_edges == 0 && after.nb_inconsistent_edges != 0) {
      fuzz::fail(absl::StrCat(which, "orientation broken on ",
                              after.nb_inconsistent_edges, " edges"));
    }
  }
  expect_same_as_dump(*surface);
  // The process goes on with further inputs, so the dump goes away lest a later one be compared
  // with it.
  std::remove("modified_iter1.tn_tsf3d");
  std::remove("min_costs.csv");
  return 0;
}
