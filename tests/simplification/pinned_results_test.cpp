// simplify's observable results, pinned bit for bit on generated surfaces:
// any change of collapse order, target or arithmetic shows here, which the
// shape checks of the other tests may well let through.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace {

// 64-bit FNV-1a over raw bytes: exact bits in, no floating point
class Fnv1a {
 public:
  void add_bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash_ = (hash_ ^ bytes[i]) * 0x100000001b3u;
    }
  }
  void add(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    add_bytes(&bits, sizeof bits);
  }
  void add(index_t value) { add_bytes(&value, sizeof value); }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_{0xcbf29ce484222325u};
};

std::uint64_t hash_text(const std::string& text) {
  Fnv1a hash;
  hash.add_bytes(text.data(), text.size());
  return hash.value();
}

// counts, then every point's coordinates and every triangle's corners
std::uint64_t hash_surface(const fixtures::Surface& surface) {
  Fnv1a hash;
  hash.add(surface.nb_vertices());
  hash.add(surface.nb_polygons());
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    for (index_t axis = 0; axis < 3; ++axis) {
      hash.add(surface.point(v).value(axis));
    }
  }
  for (index_t p = 0; p < surface.nb_polygons(); ++p) {
    for (const index_t corner : surface.polygon_vertices(p)) {
      hash.add(corner);
    }
  }
  return hash.value();
}

// the exact bits of every candidate of the filled queue, in the order the
// queue hands them out: the trace prints costs to six digits only, and a
// target is a vertex position, so this is where a change of arithmetic or
// of the order of equal lengths shows first
std::uint64_t hash_filled_queue(fixtures::Surface& surface) {
  SurfaceSimplifier simplifier(surface);
  SurfaceSimplifierPeer steps(simplifier);
  // seeded as decimate seeds it
  const auto normals = surface.vertex_attribute_manager()
                           .find_or_create_attribute<VariableAttribute,
                                                     absl::optional<Vector<3>>>(
                               "vertex normal", absl::nullopt);
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    normals->set_value(v, surface.polygon_vertex_normal(v));
  }
  steps.fill_queue();
  Fnv1a hash;
  while (!steps.queue().empty()) {
    const EdgeCollapseCandidate candidate = steps.queue().take_top();
    hash.add(candidate.edge);
    hash.add(candidate.cost);
    hash.add(candidate.length);
    for (index_t axis = 0; axis < 3; ++axis) {
      hash.add(candidate.point.value(axis));
    }
    if (candidate.normal) {
      for (index_t axis = 0; axis < 3; ++axis) {
        hash.add(candidate.normal->value(axis));
      }
    }
  }
  return hash.value();
}

// The recorded values were obtained by running this test on the module as
// it was before any speed work (commit dfc25ba, x86-64, GCC 12,
// RelWithDebInfo). After a deliberate change of results, run
//   simplification_tests --gtest_filter='PinnedResults.*'
// and replace the rows below with the ones it prints.
struct Case {
  const char* name;
  std::function<std::unique_ptr<fixtures::Surface>()> make;
  index_t nb_triangles;
  std::uint64_t queue;
  std::uint64_t trace;
  std::uint64_t surface;
  std::uint64_t dump;
};
const Case kCases[] = {
    // clang-format off
    {"sphere", [] { return create_cube_sphere(32); }, 618, 0xee5509828ba16c11u, 0x2b259fa73583e6f6u, 0x6619b3c7669d0f9eu, 0xca1bfb25260e1dc7u},
    {"rounded box", [] { return create_rounded_box(16, 0.3); }, 564, 0x4969ce84d2913092u, 0xbd9594dd61869ee6u, 0xf5d6d58c493ea1c1u, 0x73c4122139e1c63cu},
    {"torus", [] { return create_torus(64, 24, 1., 0.3); }, 2496, 0xf6d5bf56e30c7635u, 0xdc53bc9cea1dd13du, 0xaa0502f18bded67bu, 0xa48be922aaa33806u},
    {"open sheet", [] { return create_noisy_sheet(40, 40, 0., 1); }, 364, 0xcce823d3ef90b05eu, 0x6128b41229738242u, 0x02483820cb6a31e7u, 0x750cf34c30f0ef32u},
    {"noisy sheet", [] { return create_noisy_sheet(40, 40, 0.0056, 7); }, 2224, 0x3f6646571b593aa3u, 0x79e681f290f1a223u, 0xe01996fcb9958d86u, 0x97953429376535c3u},
    // walls 0.1 apart, where the self-intersection test refuses collapses
    // (recorded at 2d208e7, with the test)
    {"thick bowl", [] { return fixtures::thick_bowl(); }, 116, 0x49e283f54a470427u, 0x614967a9918e50c2u, 0x6b07cd74ace803dbu, 0xc035a697f18ad832u},
    {"nested icospheres", [] { return fixtures::nested_icospheres(3); }, 672, 0xea58dae8792df0d7u, 0xb5e77b7a764e7d0fu, 0x6396917a13563e8fu, 0xd0f957efbfb996aeu},
    // clang-format on
};

TEST(PinnedResults, QueueTraceSurfaceAndDumpHashAsRecorded) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t queue = hash_filled_queue(*c.make());
    fixtures::ScopedWorkingDirectory directory;
    auto surface = c.make();
    ASSERT_TRUE(simplify(*surface));
    const index_t nb_triangles = surface->nb_polygons();
    const std::uint64_t trace = hash_text(fixtures::read_file("min_costs.csv"));
    const std::uint64_t result = hash_surface(*surface);
    const std::uint64_t dump =
        hash_text(fixtures::read_file("modified_iter1.tn_tsf3d"));
    EXPECT_EQ(nb_triangles, c.nb_triangles);
    EXPECT_EQ(queue, c.queue);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(result, c.surface);
    EXPECT_EQ(dump, c.dump);
    if (nb_triangles != c.nb_triangles || queue != c.queue ||
        trace != c.trace || result != c.surface || dump != c.dump) {
      std::printf(
          "row now: %u, 0x%016llxu, 0x%016llxu, 0x%016llxu, 0x%016llxu\n",
          nb_triangles, static_cast<unsigned long long>(queue),
          static_cast<unsigned long long>(trace),
          static_cast<unsigned long long>(result),
          static_cast<unsigned long long>(dump));
    }
  }
}

}  // namespace
}  // namespace varnel
