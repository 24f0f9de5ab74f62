#pragma once

#include <string>
#include <vector>

#include "batch_plan.h"
#include "run_summary.h"

namespace varnel {
namespace host {

/// What became of one input of a batch.
struct BatchResult {
  enum class Status { done, failed, interrupted, not_run };
  Status status{Status::not_run};
  /// The job's exit code; -1 when it did not exit by itself.
  int exit_code{-1};
  /// The job's one-line error when it failed.
  std::string error;
  /// The job's own figures, from its JSON summary, when it was done.
  RunSummary run;
  /// From the job's start to its end, as the batch saw it.
  double wall_seconds{0.};
};

/// The final table: one row per input, then a line of totals.
std::string batch_table(const std::vector<BatchTarget>& targets,
                        const std::vector<BatchResult>& results,
                        double wall_seconds);

/// One JSON object per input, one a line.
std::string batch_json_lines(const std::vector<BatchTarget>& targets,
                             const std::vector<BatchResult>& results);

}  // namespace host
}  // namespace varnel
