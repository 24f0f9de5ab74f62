#pragma once

#include <string>

#include "mesh_snapshot.h"
#include "report_page.h"
#include "run_summary.h"
#include "surface_distance.h"
#include "surface_topology.h"

namespace varnel {
namespace host {

/// --measure and --report: keeps what they need of the input before
/// simplify changes it in place, then measures the result against it.
class ResultMeasurement {
 public:
  /// The topology is only counted for the report.
  ResultMeasurement(const TriangulatedSurface<3>& input, bool for_report);

  /// Measures `result` against the kept input and adds the figures to
  /// `summary`.
  void measure(const TriangulatedSurface<3>& result, RunSummary& summary);

  /// Writes the report page of the run that `summary` describes to `path`
  /// (replacing the file whole, or leaving it untouched on failure). Throws
  /// OutputError.
  void write_report(const RunSummary& summary, const std::string& path) const;

 private:
  bool for_report_;
  double seconds_ = 0;
  measure::MeshSnapshot input_;
  measure::MeshSnapshot result_;
  measure::TopologySummary input_topology_;
  measure::TopologySummary result_topology_;
  measure::SurfaceDeviation deviation_;
};

}  // namespace host
}  // namespace varnel
