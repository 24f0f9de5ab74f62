// The host's --measure beside the simplification it measures, on generated
// surfaces of about 1M triangles: seconds of each step (snapshots, the two
// hierarchies, both distances, flipped triangles), the whole measure's share
// of the simplification's time, and apart the topology counts that
// --report adds. Threads: one per core, at
// most 16, as in the host. Timings move with the machine's load.
// Usage: measure_bench [WORD ...], the inputs named as bench/compare names
// them (sphere:289, sheet:707, off:PATH:TRIANGLES, ...; default sphere:289
// sheet:707)
#include <unistd.h>
#include <chrono>
#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "built_surface.h"
#include "input_mesh.h"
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
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    words = {"sphere:289", "sheet:707"};
  }
  // the module's side outputs go to a scratch folder
  const auto scratch = std::filesystem::temp_directory_path() /
                       ("plenth-measure-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);
  PlenthQEMProxyLibrary::initialize();
  std::printf("threads: %u\n", measure::thread_count(0));
  std::printf("%9s %8s %9s | %8s %8s %8s %8s %8s | %8s %7s | %9s %10s  %s\n",
              "triangles", "result", "simplify", "snapshot", "trees", "in->res",
              "res->in", "flipped", "measure", "share", "topology", "hausdorff",
              "surface");
  for (const std::string& word : words) {
    const bench::InputMesh made = bench::make_input_mesh(word);
    const bench::BuiltSurface built = bench::to_surface(made.mesh);
    TriangulatedSurface<3>* surface = built.surface.get();
    double measure_seconds = 0;
    measure::MeshSnapshot input;
    measure::MeshSnapshot result;
    double snapshot = timed(measure_seconds,
                            [&] { input = measure::take_snapshot(*surface); });
    // the topology is counted for the report alone, not for --measure
    double report_only = 0;
    timed(report_only, [&] { measure::summarize_topology(*surface); });
    double simplify_seconds = 0;
    timed(simplify_seconds, [&] { simplify(*surface); });
    snapshot += timed(measure_seconds,
                      [&] { result = measure::take_snapshot(*surface); });
    timed(report_only, [&] { measure::summarize_topology(*surface); });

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
        "%9zu %8zu %9.2f | %8.3f %8.3f %8.3f %8.3f %8.3f | %8.3f %6.1f%% | "
        "%9.3f %10.3g  %s\n",
        input.triangles.size(), result.triangles.size(), simplify_seconds,
        snapshot, trees, to_result, to_input, flipped, measure_seconds,
        100 * measure_seconds / simplify_seconds, report_only,
        std::max(forward.max, backward.max), made.name.c_str());
  }
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(scratch);
  return 0;
}
