// Throughput of the mesh library and modifier operations the simplifier
// leans on, on a closed surface of about a million triangles.
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "heap_counter.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_generators.h"
#include "platform/modifier/collapse_validity.h"
#include "platform/modifier/triangulated_surface_modifier.h"

namespace varnel {
namespace {

// 12 · 289² = 1,002,252 triangles
constexpr index_t kResolution = 289;

// Built on the first call and then reused, because the library may call a benchmark function
// several times while it settles on an iteration count. Callers must only read it; the benchmarks
// that change a surface build their own.
const TriangulatedSurface<3>& shared_sphere() {
  static const auto sphere = create_cube_sphere(kResolution);
  return *sphere;
}

void enable_edges(benchmark::State& state) {
  auto sphere = create_cube_sphere(kResolution);
  for (auto _ : state) {
    sphere->enable_edges();
    benchmark::DoNotOptimize(sphere->edges().nb_edges());
    // Dropping the edges is left out of the timing, yet it must happen in each iteration so that
    // the next enable_edges() starts again from a surface without them.
    state.PauseTiming();
    sphere->disable_edges();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(double(sphere->nb_polygons()) * state.iterations(),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(enable_edges)->Unit(benchmark::kMillisecond);

void fan_query(benchmark::State& state) {
  const auto& sphere = shared_sphere();
  for (auto _ : state) {
    // The sizes are summed and handed to DoNotOptimize so that the compiler cannot discard the
    // queries as unused work.
    std::size_t total = 0;
    for (index_t v = 0; v < sphere.nb_vertices(); ++v) {
      total += sphere.polygons_around_vertex(v).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["queries/s"] =
      benchmark::Counter(double(sphere.nb_vertices()) * state.iterations(),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(fan_query)->Unit(benchmark::kMillisecond);

// one sweep over every edge: test the collapse onto its first end and make
// it when valid
void validate_and_collapse(benchmark::State& state) {
  // Both counts run across all iterations; the counters at the end divide them by time or by
  // iterations.
  std::size_t nb_tests = 0;
  std::size_t nb_collapses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sphere = create_cube_sphere(kResolution);
    auto builder = TriangulatedSurfaceBuilder<3>::create(*sphere);
    TriangulatedSurfaceModifier<3> modifier(*sphere, *builder);
    sphere->enable_edges();
    state.ResumeTiming();
    // Read once, so the sweep covers the edge ids that exist before the first collapse. Ids that
    // an earlier collapse has made inactive are skipped below.
    const index_t nb_edges = sphere->edges().nb_edges();
    for (index_t e = 0; e < nb_edges; ++e) {
      if (!modifier.is_edge_active(e)) {
        continue;
      }
      // Held by value, since the collapse that receives it changes the surface it was read from.
      const Point<3> target =
          sphere->point(sphere->edges().edge_vertices(e)[0]);
      ++nb_tests;
      if (is_collapse_edge_valid(*sphere, e, target)) {
        modifier.collapse_edge(e, target);
        ++nb_collapses;
      }
    }
    state.PauseTiming();
    sphere.reset();
    state.ResumeTiming();
  }
  // Both rates divide by the same timed total, which covers tests and collapses together, so
  // neither is the speed of one operation alone.
  state.counters["tests/s"] =
      benchmark::Counter(double(nb_tests), benchmark::Counter::kIsRate);
  state.counters["collapses/s"] =
      benchmark::Counter(double(nb_collapses), benchmark::Counter::kIsRate);
  // Averaged over the iterations, this is the number of collapses in a single sweep.
  state.counters["collapses"] = benchmark::Counter(
      double(nb_collapses), benchmark::Counter::kAvgIterations);
}
// The count is fixed because the untimed setup is heavy: left to itself, the library picks
// iterations from the timed part only.
BENCHMARK(validate_and_collapse)->Unit(benchmark::kMillisecond)->Iterations(3);

void report_memory() {
  // Every figure is a difference from this baseline, so whatever was already on the heap does not
  // count.
  const std::size_t before = bench::heap_bytes();
  bench::reset_peak_heap_bytes();
  auto sphere = create_cube_sphere(kResolution);
  const std::size_t surface = bench::heap_bytes() - before;
  sphere->enable_edges();
  const std::size_t with_edges = bench::heap_bytes() - before;
  // The peak spans both building the surface and adding its edges, temporaries included.
  const std::size_t peak = bench::peak_heap_bytes() - before;
  const double triangles = sphere->nb_polygons();
  std::printf(
      "memory per triangle (%u triangles): surface %.1f B, with edges %.1f "
      "B, peak while building %.1f B\n",
      sphere->nb_polygons(), surface / triangles, with_edges / triangles,
      peak / triangles);
}

}  // namespace
}  // namespace varnel

int main(int argc, char** argv) {
  // Runs before any benchmark has built a surface, and whatever the command-line filter selects.
  varnel::report_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
