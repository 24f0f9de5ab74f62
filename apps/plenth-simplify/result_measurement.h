#pragma once

#include <memory>
#include <string>

#include "attributes/vertex_attributes.h"
#include "mesh_snapshot.h"
#include "report_page.h"
#include "run_summary.h"
#include "scene_placement.h"
#include "surface_distance.h"
#include "surface_topology.h"

namespace varnel {
namespace host {

/// --measure and --report: keeps what they need of the input before
/// simplify changes it in place, then measures the result against it. A
/// glTF scene read whole (each mesh once, in its own coordinates) is
/// measured and drawn as its nodes place it, every instance of a mesh in
/// its place: what a viewer shows of the input and of the output.
class ResultMeasurement {
 public:
  /// Attaches "source vertex" to `input` (a result triangle is compared
  /// with the input's part it comes from). `attributes` are those loaded
  /// with it; `scene_file` says the input is glTF or GLB. The topology is
  /// only counted for the report.
  ResultMeasurement(TriangulatedSurface<3>& input,
                    const VertexAttributes& attributes, bool scene_file,
                    bool for_report);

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
  std::unique_ptr<measure::ScenePlacement> placement_;
  // "surface", "placed scene" or "own coordinates", and the sentence that
  // says so (empty for a surface)
  std::string measured_on_ = "surface";
  std::string measured_on_note_;
  // of each live input vertex, in order: its index in the surface
  std::vector<index_t> input_live_;
  measure::MeshSnapshot input_;
  measure::MeshSnapshot result_;
  measure::TopologySummary input_topology_;
  measure::TopologySummary result_topology_;
  measure::SurfaceDeviation deviation_;
};

}  // namespace host
}  // namespace varnel
