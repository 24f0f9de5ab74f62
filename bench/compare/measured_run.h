#pragma once

#include <cstddef>

#include "tool.h"

namespace varnel {
namespace compare {

/// How often a tool runs on one input: `nb_runs` times (the median time is
/// kept) when the first run is faster than `repeat_below_seconds`, once
/// otherwise.
struct RunPolicy {
  std::size_t nb_runs = 3;
  double repeat_below_seconds = 30.;
};

/// Figures of the simplification step alone, and the first run's output.
struct MeasuredRun {
  double seconds = 0;
  std::size_t nb_runs = 0;
  /// Largest heap growth above what was live when the step began, over the
  /// runs (operator new and delete only).
  std::size_t step_peak_bytes = 0;
  /// Largest growth of the resident size over the runs: covers malloc and
  /// realloc too, but only pages the step touched.
  std::size_t step_peak_resident_bytes = 0;
  /// Heap held by the tool's copy of the input before the step.
  std::size_t structure_bytes = 0;
  std::size_t nb_output_triangles = 0;
  MeshArrays output;
};

MeasuredRun measure_run(Tool& tool, const MeshArrays& input,
                        std::size_t nb_target_triangles,
                        const RunPolicy& policy);

}  // namespace compare
}  // namespace varnel
