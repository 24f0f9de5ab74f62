#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <absl/strings/string_view.h>

#include "measured_run.h"
#include "output_quality.h"

namespace varnel {
namespace compare {

/// One tool on one input mesh.
struct ComparisonRow {
  std::string mesh;
  std::string tool;
  std::size_t nb_input_triangles = 0;
  /// 1-minute load average of the machine when the tool started.
  double load_average = 0;
  /// Empty when the tool failed; then `error` says why.
  std::string error;
  MeasuredRun run;
  OutputQuality quality;
  checks::TopologySummary input_topology;
};

/// The Markdown table, one line per row.
std::string markdown_table(const std::vector<ComparisonRow>& rows);

/// Ours over each peer on the same mesh, for time and the step's heap and
/// resident peaks (above 1: ours takes more).
std::string markdown_ratios(const std::vector<ComparisonRow>& rows);

/// Every figure of every row, for plotting. Throws std::runtime_error when
/// the file cannot be written.
void write_csv(const std::vector<ComparisonRow>& rows,
               absl::string_view filename);

}  // namespace compare
}  // namespace varnel
