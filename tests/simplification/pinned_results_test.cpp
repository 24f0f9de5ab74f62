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

// The inputs are made with square roots and the portable sine and cosine
// alone, so that they, and the results, are the same bits on every
// platform; the trace is hashed with its line ends as "\n". The counts and
// the trace, surface and dump hashes were obtained by running this test on
// the module as it was before any speed work (commit dfc25ba, x86-64, GCC
// 12, RelWithDebInfo; the two nested-wall cases at 2d208e7, which brought
// the self-intersection test), the queue hashes at 4843661; the Windows
// build gives the same under wine. After a deliberate change of results, run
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
    // a box rounded all over is the cube projected onto the unit sphere
    {"sphere", [] { return create_rounded_box(32, 1.); }, 1542, 0xb959c59917adbf73u, 0xb59570a0f3eba1deu, 0xa80b99a4170fd094u, 0xc3ea2a20416088b5u},
    {"rounded box", [] { return create_rounded_box(16, 0.3); }, 564, 0x4969ce84d2913092u, 0xbd9594dd61869ee6u, 0xf5d6d58c493ea1c1u, 0x73c4122139e1c63cu},
    {"torus", [] { return fixtures::portable_torus(64, 24, 1., 0.3); }, 2512, 0x72bf2824a014763fu, 0x2bb24630d6094fb2u, 0x14a20ad4cb6742d6u, 0x76bf47d243fc7593u},
    {"open sheet", [] { return fixtures::portable_sheet(40, 40, 0., 1); }, 368, 0x861c303dd52b2346u, 0x2e4ee2243990710au, 0x985c6183f0c380b2u, 0x10f1639758b330dbu},
    {"noisy sheet", [] { return fixtures::portable_sheet(40, 40, 0.0056, 7); }, 2256, 0x50780c50c199650fu, 0x3bcfa52a4e5765ecu, 0x493815cc886f5edeu, 0x918e78dd9bd7fcebu},
    // walls 0.1 apart, where the self-intersection test refuses collapses
    // (recorded at 2d208e7)
    {"thick bowl", [] { return fixtures::thick_bowl(); }, 128, 0x842d2d9f03208cdcu, 0x12127b9ee4812322u, 0xef28550b15b10300u, 0x419924874cf48f1du},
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
    const std::uint64_t trace =
        hash_text(fixtures::read_text_file("min_costs.csv"));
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
