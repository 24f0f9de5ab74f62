// The host's --measure beside the simplification it measures, on generated
// surfaces of about 1M triangles: seconds of each step (snapshots, the two
// hierarchies, both distances, flipped triangles), the whole measure's share
// of the simplification's time, and apart the topology counts that
// --report adds. Threads: one per core, at
// most 16, as in the host. Timings move with the machine's load.
// Usage: measure_bench [RESOLUTION | sheet:N ...] (default 289)
#include <chrono>
#include <cstdio>

#include "bench_surfaces.h"
#include "mesh_snapshot.h"
#include "parallel_chunks.h"
#include "surface_distance.h"
#include "surface_topology.h"
#include "varnel/plenth_qem_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;

// runs `step`, adds its seconds to `total` and answers them
template <typename Step>
double timed(double& total, const Step& step) {
  const auto start = Clock::now();
  step();
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  total += seconds;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel;
  const auto specs = bench::parse_surfaces(argc, argv, {289});
  bench::ScratchDirectory scratch;  // the module's side outputs go there
  if (!scratch.ok()) {
    return 1;
  }
  PlenthQEMProxyLibrary::initialize();
  std::printf("threads: %u\n", measure::thread_count(0));
  std::printf("%-10s %9s %8s %9s | %8s %8s %8s %8s %8s | %8s %7s | %9s %10s\n",
              "surface", "triangles", "result", "simplify", "snapshot", "trees",
              "in->res", "res->in", "flipped", "measure", "share", "+topology",
              "hausdorff");
  for (const auto& spec : specs) {
    auto surface = spec.make();
    double measure_seconds = 0;
    measure::MeshSnapshot input;
    measure::MeshSnapshot result;
    double snapshot = timed(measure_seconds,
                            [&] { input = measure::take_snapshot(*surface); });
    double topology =
        timed(measure_seconds, [&] { measure::summarize_topology(*surface); });
    double simplify_seconds = 0;
    timed(simplify_seconds, [&] { simplify(*surface); });
    snapshot += timed(measure_seconds,
                      [&] { result = measure::take_snapshot(*surface); });
    topology +=
        timed(measure_seconds, [&] { measure::summarize_topology(*surface); });

    const measure::MeasureOptions options{
        measure::area_samples_for(input.triangles.size())};
    std::unique_ptr<measure::ClosestTriangles> input_triangles;
    std::unique_ptr<measure::ClosestTriangles> result_triangles;
    const double trees = timed(measure_seconds, [&] {
      input_triangles = std::make_unique<measure::ClosestTriangles>(input);
      result_triangles = std::make_unique<measure::ClosestTriangles>(result);
    });
    measure::OneSidedDistance forward;
    measure::OneSidedDistance backward;
    std::vector<float> vertex_distances;
    const double to_result = timed(measure_seconds, [&] {
      forward = measure::one_sided_distance(input, *result_triangles, options,
                                            &vertex_distances);
    });
    const double to_input = timed(measure_seconds, [&] {
      backward = measure::one_sided_distance(result, *input_triangles, options);
    });
    const double flipped = timed(measure_seconds, [&] {
      measure::count_flipped_triangles(result, *input_triangles);
    });
    std::printf(
        "%-10s %9zu %8zu %9.2f | %8.3f %8.3f %8.3f %8.3f %8.3f | %8.3f %6.1f%% "
        "| %9.3f %10.3g\n",
        spec.name().c_str(), input.triangles.size(), result.triangles.size(),
        simplify_seconds, snapshot, trees, to_result, to_input, flipped,
        measure_seconds, 100 * measure_seconds / simplify_seconds, topology,
        std::max(forward.max, backward.max));
  }
  return 0;
}
