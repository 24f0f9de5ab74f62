/*
 * Loads a tool, times its simplify step and records how far heap and resident memory grow during
 * it, repeating short runs. Each run reloads the input, because simplify works on the loaded copy.
 */
#include "measured_run.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "heap_counter.h"

namespace varnel {
namespace compare {

MeasuredRun measure_run(Tool& tool, const MeshArrays& input,
                        std::size_t nb_target_triangles,
                        const RunPolicy& policy) {
  MeasuredRun run;
  std::vector<double> seconds;
  // A policy of 0 runs still makes one, so the median below has a value.
  while (seconds.size() < std::max<std::size_t>(policy.nb_runs, 1)) {
    const std::size_t before_load = bench::heap_bytes();
    tool.load(input);
    const std::size_t before_step = bench::heap_bytes();
    // free blocks go back to the system first, or a step could reuse pages
    // an earlier tool left resident and look smaller than it is
    ::malloc_trim(0);
    const std::size_t resident_before_step = bench::resident_bytes();
    bench::reset_peak_resident_bytes();
    // Both peaks restart after loading, so that the load's own peak is not charged to the step.
    bench::reset_peak_heap_bytes();
    const auto start = std::chrono::steady_clock::now();
    tool.simplify(nb_target_triangles);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count());
    run.step_peak_bytes =
        std::max(run.step_peak_bytes, bench::peak_heap_bytes() - before_step);
    const std::size_t peak_resident = bench::peak_resident_bytes();
    if (peak_resident > resident_before_step) {
      run.step_peak_resident_bytes = std::max(
          run.step_peak_resident_bytes, peak_resident - resident_before_step);
    }
    // Taken from the first run only: a later load may start while the tool still holds its
    // previous structure, which would distort the difference.
    if (seconds.size() == 1) {
      run.structure_bytes = before_step - before_load;
      run.nb_output_triangles = tool.nb_triangles();
      run.output = tool.result();
      if (seconds.front() >= policy.repeat_below_seconds) {
        break;
      }
    }
  }
  run.nb_runs = seconds.size();
  std::sort(seconds.begin(), seconds.end());
  // The middle after sorting: 3 runs give the second, 4 runs the third.
  run.seconds = seconds[seconds.size() / 2];
  return run;
}

}  // namespace compare
}  // namespace varnel
