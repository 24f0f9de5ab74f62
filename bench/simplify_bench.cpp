// simplify on generated closed surfaces of about 100k, 1M and 4M triangles:
// seconds, collapses and evaluations per second, and the memory the call
// adds at its peak per input triangle: resident (everything, malloc
// included) and operator new bytes.
// Usage: simplify_bench [--keep DIR] [RESOLUTION | sheet:N | shells:N ...]
// (cube-sphere resolutions, noisy N x N sheets of noise 0.224 / N, nested
// shells, any of them moved by @X,Y,Z, as in bench/compare; default 92 289
// 577). --keep copies each run's trace and dump into DIR as
// NAME.min_costs.csv and NAME.tn_tsf3d, so that two builds' results can be
// compared byte for byte.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_surfaces.h"
#include "heap_counter.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"

int main(int argc, char** argv) {
  using namespace varnel;
  std::vector<char*> words(argv, argv + argc);
  std::filesystem::path keep;
  if (words.size() >= 3 && std::strcmp(words[1], "--keep") == 0) {
    keep = std::filesystem::absolute(words[2]);
    std::filesystem::create_directories(keep);
    words.erase(words.begin() + 1, words.begin() + 3);
  }
  const auto recipes = bench::parse_surfaces(static_cast<int>(words.size()),
                                             words.data(), {92, 289, 577});
  // the module's side outputs go to a scratch folder
  bench::ScratchDirectory scratch;
  if (!scratch.ok()) {
    return 1;
  }

  std::printf("%-24s %10s %10s %9s %12s %14s %12s %12s %12s %12s\n", "surface",
              "triangles", "result", "seconds", "collapses/s", "evaluations/s",
              "resident B/tri", "new B/tri", "queue/tri", "targets/tri");
  for (const auto& recipe : recipes) {
    auto sphere = recipe.make();
    const double triangles = sphere->nb_polygons();
    const std::size_t before = bench::heap_bytes();
    const std::size_t resident_before = bench::resident_bytes();
    bench::reset_peak_heap_bytes();
    bench::reset_peak_resident_bytes();
    const auto start = std::chrono::steady_clock::now();
    ObservedRun::Statistics statistics;
    {
      SurfaceSimplifier simplifier(*sphere);
      simplifier.decimate();
      statistics = SurfaceSimplifierPeer(simplifier).observer().statistics();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    const double peak = double(bench::peak_heap_bytes());
    const double resident_peak =
        double(bench::peak_resident_bytes()) - double(resident_before);
    std::printf(
        "%-24s %10.0f %10u %9.3f %12.0f %14.0f %12.1f %12.1f %12.2f %12.2f\n",
        recipe.name().c_str(), triangles, sphere->nb_polygons(), seconds,
        statistics.nb_collapses / seconds, statistics.nb_evaluations / seconds,
        resident_peak / triangles, (peak - double(before)) / triangles,
        statistics.max_queue_size / triangles,
        statistics.max_queue_targets / triangles);
    if (!keep.empty()) {
      const auto copy = [&](const char* file, const std::string& as) {
        std::filesystem::copy_file(
            file, keep / (recipe.name() + as),
            std::filesystem::copy_options::overwrite_existing);
      };
      copy("min_costs.csv", ".min_costs.csv");
      copy("modified_iter1.tn_tsf3d", ".tn_tsf3d");
      // the trace is appended to: each run starts a fresh one
      std::filesystem::remove("min_costs.csv");
    }
  }
  return 0;
}
