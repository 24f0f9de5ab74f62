/*
 * Measures how far a simplified surface strays from its input and hands the figures to the summary
 * and the report page. The constructor has to run before the surface is simplified, measure after
 * it, and write_report last, since it reads what the other two stored.
 */
#include "result_measurement.h"

#include "elapsed.h"
#include "file_problem.h"
#include "mesh_files.h"
#include "output_file.h"

namespace varnel {
namespace host {
ResultMeasurement::ResultMeasurement(const TriangulatedSurface<3>& input,
                                     bool for_report)
    : for_report_(for_report) {
  const auto start = Clock::now();
  input_ = measure::take_snapshot(input);
  if (for_report_) {
    input_topology_ = measure::summarize_topology(input);
  }
  seconds_ = seconds_since(start);
}

void ResultMeasurement::measure(const TriangulatedSurface<3>& result,
                                RunSummary& summary) {
  const auto start = Clock::now();
  result_ = measure::take_snapshot(result);
  if (for_report_) {
    result_topology_ = measure::summarize_topology(result);
  }
  // The number of area samples is derived from the input's triangle count, not the result's, so it
  // does not shrink with stronger simplification.
  deviation_ = measure::measure_deviation(
      input_, result_, {measure::area_samples_for(input_.triangles.size())});
  // Adds to the time the constructor spent on the input, so the reported figure covers both
  // snapshots and the comparison.
  seconds_ += seconds_since(start);

  MeasuredDistance& d = summary.distance.emplace();
  d.hausdorff = deviation_.hausdorff();
  d.mean = deviation_.mean();
  d.input_to_result_max = deviation_.input_to_result.max;
  d.input_to_result_mean = deviation_.input_to_result.mean;
  d.result_to_input_max = deviation_.result_to_input.max;
  d.result_to_input_mean = deviation_.result_to_input.mean;
  d.diagonal = deviation_.diagonal;
  d.nb_flipped = deviation_.nb_flipped;
  // Sums the samples of both directions: 1000 one way and 800 the other give 1800.
  d.nb_samples = deviation_.input_to_result.nb_samples +
                 deviation_.result_to_input.nb_samples;
  d.seconds = seconds_;
}

void ResultMeasurement::write_report(const RunSummary& summary,
                                     const std::string& path) const {
  report::RunFigures figures;
  figures.input_name =
      summary.input_path.empty() ? "built-in surface" : summary.input_path;
  figures.input_topology = input_topology_;
  figures.result_topology = result_topology_;
  figures.load_seconds = summary.load_seconds;
  figures.simplify_seconds = summary.simplify_seconds;
  figures.measure_seconds = seconds_;
  figures.peak_memory_bytes = summary.peak_memory_bytes;
  // The page is built inside the wrapped call too, so running out of memory there is covered as
  // well as a failed write.
  naming_the_file<OutputError>(path, "not enough memory to write it", [&] {
    check_output_path(path);
    write_file_replacing(
        path, report::report_page(figures, input_, result_, deviation_));
  });
}

}  // namespace host
}  // namespace varnel
