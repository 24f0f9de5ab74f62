#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <absl/strings/str_split.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/basic/fault_injection.h"
#include "platform/mesh/surface/surface_invariants.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

const char* const kTrace = "min_costs.csv";

std::vector<std::string> trace_lines() {
  return absl::StrSplit(fixtures::read_file(kTrace), '\n', absl::SkipEmpty());
}

std::vector<std::string> files_in_working_directory() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::current_path())) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// a grid whose heights wave gently, so that costs differ from edge to edge
std::unique_ptr<fixtures::Surface> wavy_grid(index_t nx, index_t ny) {
  auto surface = fixtures::grid(nx, ny, 1. / nx);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    const auto& p = surface->point(v);
    const double z =
        0.02 * std::sin(7. * p.value(0)) * std::cos(5. * p.value(1));
    builder->set_point(v, Point<3>{{p.value(0), p.value(1), z}});
  }
  return surface;
}

// what a run without a fault does
struct Reference {
  std::uint64_t nb_points{0};
  index_t nb_result_triangles{0};
  index_t nb_result_vertices{0};
  // header, progress rows, final row
  std::vector<std::string> trace;
};

Reference run_without_fault(const fixtures::Surface& input) {
  fixtures::ScopedWorkingDirectory directory;
  auto surface = fixtures::copy(input);
  fault_injection::disarm();
  fault_injection::reset_passed_points();
  Reference reference;
  EXPECT_TRUE(simplify(*surface));
  reference.nb_points = fault_injection::nb_passed_points();
  reference.nb_result_triangles = surface->nb_polygons();
  reference.nb_result_vertices = surface->nb_vertices();
  reference.trace = trace_lines();
  return reference;
}

// where the n-th fault point of a run lies: the loop's collapses come
// first, then the modifier's clean, the builder's compaction and the dump
enum class Phase { loop, clean, dump, after };

Phase phase_of(std::uint64_t n, const Reference& reference) {
  if (n > reference.nb_points) return Phase::after;
  if (n == reference.nb_points) return Phase::dump;
  if (n + 2 >= reference.nb_points) return Phase::clean;
  return Phase::loop;
}

struct Outcome {
  index_t nb_active_triangles{0};
  std::size_t nb_trace_lines{0};
};

// runs simplify on a copy of the input with the n-th fault point armed and
// checks what the caller is left with
Outcome check_fault_at(const fixtures::Surface& input,
                       const Reference& reference, std::uint64_t n,
                       bool retry) {
  fixtures::ScopedWorkingDirectory directory;
  auto surface = fixtures::copy(input);
  const Phase phase = phase_of(n, reference);
  fault_injection::arm(n);
  bool thrown = false;
  try {
    const bool answer = simplify(*surface);
    EXPECT_TRUE(answer);
  } catch (const TarnicException& error) {
    thrown = true;
    EXPECT_STREQ(error.what(), "injected fault");
  }
  fault_injection::disarm();
  EXPECT_EQ(thrown, phase != Phase::after);
  EXPECT_THAT(find_invariant_violations(*surface), IsEmpty());

  const auto& manager = surface->vertex_attribute_manager();
  const auto trace = trace_lines();
  if (phase == Phase::loop) {
    // the collapses made so far stay; nothing of the finishing steps ran
    EXPECT_TRUE(surface->are_edges_enabled());
    EXPECT_TRUE(manager.attribute_exists("vertex normal"));
    EXPECT_EQ(surface->nb_polygons(), input.nb_polygons());
    EXPECT_GE(surface->nb_active_polygons(), reference.nb_result_triangles);
    // the header and the progress rows written so far, no final row
    EXPECT_LT(trace.size(), reference.trace.size());
    EXPECT_TRUE(std::equal(trace.begin(), trace.end(), reference.trace.begin()))
        << fixtures::read_file(kTrace);
  } else {
    EXPECT_EQ(trace, reference.trace);
  }
  if (phase == Phase::clean) {
    // the trace is complete, the surface not compacted yet
    EXPECT_TRUE(surface->are_edges_enabled());
    EXPECT_TRUE(manager.attribute_exists("vertex normal"));
    EXPECT_EQ(surface->nb_polygons(), input.nb_polygons());
    EXPECT_EQ(surface->nb_active_polygons(), reference.nb_result_triangles);
  }
  if (phase == Phase::dump || phase == Phase::after) {
    EXPECT_FALSE(surface->are_edges_enabled());
    EXPECT_FALSE(manager.attribute_exists("vertex normal"));
    EXPECT_EQ(surface->nb_polygons(), reference.nb_result_triangles);
    EXPECT_EQ(surface->nb_vertices(), reference.nb_result_vertices);
  }
  // neither the dump nor its temporary file unless the run finished
  if (phase == Phase::after) {
    EXPECT_THAT(
        files_in_working_directory(),
        testing::UnorderedElementsAre(kTrace, "modified_iter1.tn_tsf3d"));
  } else {
    EXPECT_THAT(files_in_working_directory(), ElementsAre(kTrace));
  }
  const Outcome outcome{surface->nb_active_polygons(), trace.size()};

  if (retry) {
    // the caller may simplify what it was left with
    EXPECT_TRUE(simplify(*surface));
    EXPECT_THAT(find_invariant_violations(*surface), IsEmpty());
    EXPECT_LE(surface->nb_polygons(), outcome.nb_active_triangles);
  }
  return outcome;
}

TEST(SimplifyUnderFaults, EveryFaultLeavesTheCallerASoundSurface) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> make;
    // fault points tried inside the loop; 0 for all of them
    std::uint64_t nb_loop_samples;
    // simplify again after each fault (a whole run each time)
    bool retry;
  };
  const Case cases[] = {
      {"wavy 8 x 8 grid, every point", [] { return wavy_grid(8, 8); }, 0, true},
      // 10200 triangles: the counter passes 10000 and writes a progress row
      {"flat 51 x 100 grid, sampled points",
       [] { return fixtures::grid(51, 100); }, 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto input = c.make();
    const Reference reference = run_without_fault(*input);
    ASSERT_GT(reference.nb_points, 3u);
    ASSERT_LT(reference.nb_result_triangles, input->nb_polygons());

    std::vector<std::uint64_t> points;
    const std::uint64_t last_in_loop = reference.nb_points - 3;
    if (c.nb_loop_samples == 0) {
      for (std::uint64_t n = 1; n <= last_in_loop; ++n) points.push_back(n);
    } else {
      for (std::uint64_t i = 0; i < c.nb_loop_samples; ++i) {
        points.push_back(1 + i * (last_in_loop - 1) / (c.nb_loop_samples - 1));
      }
    }
    for (std::uint64_t n = last_in_loop + 1; n <= reference.nb_points + 1;
         ++n) {
      points.push_back(n);
    }

    index_t previous = input->nb_polygons();
    bool saw_progress_row = false;
    for (const std::uint64_t n : points) {
      SCOPED_TRACE(testing::Message()
                   << "fault at point " << n << " of " << reference.nb_points);
      const Outcome outcome = check_fault_at(*input, reference, n, c.retry);
      // later faults find at least as many collapses made
      EXPECT_LE(outcome.nb_active_triangles, previous);
      previous = outcome.nb_active_triangles;
      saw_progress_row |=
          phase_of(n, reference) == Phase::loop && outcome.nb_trace_lines > 1;
      if (HasFailure()) {
        return;  // one broken case tells enough
      }
    }
    EXPECT_EQ(previous, reference.nb_result_triangles);
    if (input->nb_polygons() > 10000) {
      EXPECT_TRUE(saw_progress_row);
    }
  }
}

}  // namespace
}  // namespace varnel
