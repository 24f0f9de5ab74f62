/*
 * Runs the simplifier on small and large grids and checks what it leaves behind besides the mesh:
 * the rows of min_costs.csv, the log messages and the dump modified_iter1.tn_tsf3d. Two tests
 * build a SurfaceSimplifier, slip a candidate of their own into its queue through the peer, and
 * then call decimate(); the others call simplify() on a whole surface. The file names are
 * relative, so a scoped working directory comes first in each run and keeps one run's trace out of
 * the next. The later tests block the trace or the dump to pin down which failures stay silent,
 * which reach the caller, and what is already finished by then.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/mesh/surface/triangulated_surface_io.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"
#include "unprivileged.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// Each run appends this line once, and its length serves as the offset at which the first row must
// start.
const char* const kHeader = "nb_triangles,min_cost\n";

// a flat 50 × 100 grid (10000 triangles) plus a far-away piece of
// `nb_extra` (1 or 2) triangles whose edges are all on its border
std::unique_ptr<fixtures::Surface> grid_with_extra(index_t nb_extra) {
  // 50 × 100 cells of two triangles give the 10000; the extra piece sets the parity of the total,
  // 10002 or 10001, which decides whether a counter falling by 2 can land on 10000.
  auto surface = fixtures::grid(50, 100);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  const index_t a = builder->create_vertex(Point<3>{{100, 0, 0}});
  const index_t b = builder->create_vertex(Point<3>{{101, 0, 0}});
  const index_t c = builder->create_vertex(Point<3>{{101, 1, 0}});
  builder->create_triangle({{a, b, c}});
  if (nb_extra == 2) {
    const index_t d = builder->create_vertex(Point<3>{{100, 1, 0}});
    // Runs along a-c in the opposite direction to the first triangle, so both face the same way.
    builder->create_triangle({{a, c, d}});
  }
  return surface;
}

// Counts whole messages equal to the text; one that merely contains it does not count.
index_t count(const std::vector<std::string>& messages,
              const std::string& text) {
  return static_cast<index_t>(
      std::count(messages.begin(), messages.end(), text));
}

// a candidate that comes out before every real one (negative length)
EdgeCollapseCandidate first_candidate(index_t edge, double cost,
                                      const Point<3>& point) {
  return EdgeCollapseCandidate{edge, cost, -1., point, Vector<3>({0, 0, 1})};
}

TEST(Decimate, TheCostBandSkipsStrictlyInsideAndLetsTheRestThrough) {
  struct Case {
    const char* name;
    double cost;
    // The closing newline matters: without it "10000,0" would also match the start of
    // "10000,0.0005".
    const char* first_progress_row;
  };
  // A candidate that passes takes the count from 10002 to 10000, so its own cost stands in the
  // first row. A skipped one removes nothing, so that row comes from a later collapse, which costs
  // 0 on the flat grid. NaN must count as outside the band although it is neither below nor above
  // a bound.
  const Case cases[] = {
      {"exactly the lower bound passes", 1e-5, "10000,1e-05\n"},
      {"exactly the upper bound passes", 5e-4, "10000,0.0005\n"},
      {"not a number passes", std::nan(""), "10000,nan\n"},
      {"inside the band is skipped", 2e-4, "10000,0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScopedWorkingDirectory directory;
    fixtures::LogCapture log;
    auto surface = grid_with_extra(2);  // 10002 triangles
    {
      // The inner block ends the simplifier's life before the trace and the surface are read, so
      // the checks see their final state.
      SurfaceSimplifier simplifier(*surface);
      SurfaceSimplifierPeer steps(simplifier);
      // interior diagonal (10,10)-(11,11), collapsed to its midpoint
      const index_t edge = *surface->edges().edge_from_vertices({{520, 571}});
      steps.queue().push(
          first_candidate(edge, c.cost, Point<3>{{10.5, 10.5, 0}}));
      simplifier.decimate();
    }
    const std::string trace = fixtures::read_text_file("min_costs.csv");
    EXPECT_EQ(trace.find(kHeader), 0u);
    // find() gives the first occurrence, so this demands that the row follows the header directly,
    // with no other row between.
    EXPECT_EQ(trace.find(c.first_progress_row), std::strlen(kHeader))
        << trace.substr(0, 80);
    // one report at 10000: the counter is even and drops by 2 from 10002
    EXPECT_EQ(count(log.messages(), "nb_active_polygons = 10000"), 1u);
    EXPECT_EQ(count(log.messages(), absl::StrCat("mesh_.nb_polygons() = ",
                                                 surface->nb_polygons())),
              1u);
    EXPECT_TRUE(fixtures::is_consistent(*surface));
  }
}

TEST(Decimate, FinalRowCarriesTheLastTakenCostInGeneralNotation) {
  struct Case {
    double cost;
    const char* text;
  };
  // Six significant digits, with an exponent once it is below -4 or reaches 6: 0.00012345678 stays
  // fixed as 0.000123457, while 0.000015 and 3.5e6 switch. The last case shows that a slightly
  // negative cost is written as it is, not raised to 0.
  const Case cases[] = {{0., "0"},
                        {2.5, "2.5"},
                        {0.00012345678, "0.000123457"},
                        {0.000015, "1.5e-05"},
                        {3.5e6, "3.5e+06"},
                        {-2.220446e-16, "-2.22045e-16"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fixtures::ScopedWorkingDirectory directory;
    fixtures::Surface empty;
    {
      // no edges at all: the candidate is taken, then dropped as inactive
      SurfaceSimplifier simplifier(empty);
      SurfaceSimplifierPeer steps(simplifier);
      steps.queue().push(first_candidate(0, c.cost, Point<3>{}));
      simplifier.decimate();
    }
    EXPECT_EQ(fixtures::read_text_file("min_costs.csv"),
              absl::StrCat(kHeader, "0,", c.text, "\n"));
  }
}

// Three points without a triangle give no edge to collapse, so the final row holds a count of 0
// and the cost 0 that stands when no candidate was taken.
TEST(Decimate, EmptyQueueStillRunsEveryFinishingStep) {
  fixtures::ScopedWorkingDirectory directory;
  fixtures::LogCapture log;
  auto surface = fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}}, Point<3>{{0, 1, 0}}}, {});
  EXPECT_TRUE(simplify(*surface));
  EXPECT_EQ(fixtures::read_text_file("min_costs.csv"),
            absl::StrCat(kHeader, "0,0\n"));
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"mesh_.nb_polygons() = 0"}));
  // Edges and vertex normals are only working data of the run and must be gone from the caller's
  // surface afterwards.
  EXPECT_FALSE(surface->are_edges_enabled());
  EXPECT_FALSE(
      surface->vertex_attribute_manager().attribute_exists("vertex normal"));
  const auto dumped = load_triangulated_surface("modified_iter1.tn_tsf3d");
  EXPECT_EQ(dumped->nb_vertices(), 3u);
  EXPECT_EQ(dumped->nb_polygons(), 0u);
}

// Steps of 2 from 10001 go to 9999 and pass over 10000, so no progress row or message appears.
TEST(Decimate, OddPolygonCountNeverReportsProgress) {
  fixtures::ScopedWorkingDirectory directory;
  fixtures::LogCapture log;
  auto surface = grid_with_extra(1);  // 10001 triangles
  EXPECT_TRUE(simplify(*surface));
  const std::string trace = fixtures::read_text_file("min_costs.csv");
  // the header and the final row only
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2);
  // Shows that collapses did take place, without which the missing reports would prove nothing.
  EXPECT_LT(surface->nb_polygons(), 10001u);
  for (const auto& message : log.messages()) {
    EXPECT_EQ(message.find("nb_active_polygons"), std::string::npos);
  }
}

TEST(Decimate, AppendsToAnExistingTraceAndDumpsTheResult) {
  fixtures::ScopedWorkingDirectory directory;
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // first run opens the file.
  std::ofstream("min_costs.csv") << "kept line\n";
  auto surface = fixtures::grid(8, 8);
  EXPECT_TRUE(simplify(*surface));
  EXPECT_TRUE(simplify(*surface));
  const std::string trace = fixtures::read_text_file("min_costs.csv");
  EXPECT_EQ(trace.find(absl::StrCat("kept line\n", kHeader)), 0u);
  // "kept line\n" is 10 characters long, so the search starts just past the first run's header and
  // finds the second run's; the check below rules out a third.
  const size_t second = trace.find(kHeader, 10 + std::strlen(kHeader));
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(trace.find(kHeader, second + 1), std::string::npos);

  // Both runs write to the same name, so the dump has to match the surface as the second run left
  // it, with equal numbering and exactly equal coordinates.
  const auto dumped = load_triangulated_surface("modified_iter1.tn_tsf3d");
  ASSERT_EQ(dumped->nb_vertices(), surface->nb_vertices());
  ASSERT_EQ(dumped->nb_polygons(), surface->nb_polygons());
  for (index_t v = 0; v < surface->nb_vertices(); ++v) {
    EXPECT_EQ(dumped->point(v), surface->point(v));
  }
  for (index_t t = 0; t < surface->nb_polygons(); ++t) {
    EXPECT_EQ(dumped->polygon_vertices(t), surface->polygon_vertices(t));
  }
}

TEST(Decimate, DumpsANonFinitePointAsItIs) {
  fixtures::ScopedWorkingDirectory directory;
  // an isolated vertex that clean() keeps
  auto surface = fixtures::make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}}, Point<3>{{0, 1, 0}},
       Point<3>{{std::nan(""), 0, 0}}},
      {{{0, 1, 2}}});
  EXPECT_TRUE(simplify(*surface));
  const auto dumped = load_triangulated_surface("modified_iter1.tn_tsf3d");
  ASSERT_EQ(dumped->nb_vertices(), 4u);
  EXPECT_EQ(dumped->nb_polygons(), 1u);
  // NaN is not equal even to itself, so comparing the whole point would fail; its coordinates are
  // checked one at a time.
  EXPECT_TRUE(std::isnan(dumped->point(3).value(0)));
  EXPECT_EQ(dumped->point(3).value(1), 0.);
  EXPECT_EQ(dumped->point(2), surface->point(2));
}

TEST(Decimate, TraceThatCannotBeOpenedIsSilent) {
  fixtures::ScopedWorkingDirectory directory;
  // A directory under the trace's name makes opening it fail whatever the user's rights are. The
  // run still has to succeed, shrink the 128 triangles of the 8 × 8 grid and write its dump.
  fs::create_directory("min_costs.csv");
  auto surface = fixtures::grid(8, 8);
  EXPECT_TRUE(simplify(*surface));
  EXPECT_LT(surface->nb_polygons(), 128u);
  EXPECT_TRUE(fs::is_directory("min_costs.csv"));
  EXPECT_TRUE(fs::is_regular_file("modified_iter1.tn_tsf3d"));
}

TEST(Decimate, UnwritableDirectoryLeavesNoTraceAndTheDumpFails) {
  fixtures::ScopedWorkingDirectory directory;
  fs::permissions(directory.path(),
                  fs::perms::owner_read | fs::perms::owner_exec);
  // A superuser ignores permission bits and could still create files here, so the run has to
  // happen under an ordinary user.
  fixtures::as_unprivileged_user([] {
    auto surface = fixtures::grid(8, 8);
    EXPECT_THROW(simplify(*surface), TarnicException);
    EXPECT_LT(surface->nb_polygons(), 128u);  // simplified before the dump
    EXPECT_FALSE(fs::exists("min_costs.csv"));
  });
}

TEST(Decimate, DumpFailureReachesTheCallerAfterTheTraceIsComplete) {
  fixtures::ScopedWorkingDirectory directory;
  // Blocks only the dump, the last step: the exception must arrive with the trace complete, the
  // working data removed and the surface consistent.
  fs::create_directory("modified_iter1.tn_tsf3d");
  auto surface = fixtures::grid(8, 8);
  EXPECT_THROW(simplify(*surface), TarnicException);
  const std::string trace = fixtures::read_text_file("min_costs.csv");
  EXPECT_EQ(trace.find(kHeader), 0u);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2);  // final row
  EXPECT_FALSE(surface->are_edges_enabled());
  EXPECT_FALSE(
      surface->vertex_attribute_manager().attribute_exists("vertex normal"));
  EXPECT_TRUE(fixtures::is_consistent(*surface));
  // no temporary file left beside the blocked dump
  index_t nb_entries = 0;
  for (const auto& entry : fs::directory_iterator(directory.path())) {
    (void)entry;
    ++nb_entries;
  }
  // The two entries are the trace and the directory that blocks the dump.
  EXPECT_EQ(nb_entries, 2u);
}

TEST(Decimate, AnOldDumpHeldOpenIsReplacedOrTheFailureReachesTheCaller) {
  fixtures::ScopedWorkingDirectory directory;
  std::ofstream("modified_iter1.tn_tsf3d", std::ios::binary) << "old";
  // Opened before the run and kept open through it, so the dump has to deal with a file in use.
  std::ifstream reader("modified_iter1.tn_tsf3d", std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  auto surface = fixtures::grid(8, 8);
#ifdef _WIN32
  // Windows replaces no file that is open: the dump fails, as a blocked
  // one does, after the trace is complete
  EXPECT_THROW(simplify(*surface), TarnicException);
  const std::string trace = fixtures::read_text_file("min_costs.csv");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 2);  // final row
  reader.close();
  EXPECT_EQ(fixtures::read_file("modified_iter1.tn_tsf3d"), "old");
#else
  // elsewhere the name moves to the new dump; the reader keeps the old one
  EXPECT_TRUE(simplify(*surface));
  // Reads through the handle opened before the run; a dump written in place into the same file
  // would show up here as changed content.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old");
  EXPECT_EQ(load_triangulated_surface("modified_iter1.tn_tsf3d")->nb_polygons(),
            surface->nb_polygons());
#endif
}

}  // namespace
}  // namespace varnel
