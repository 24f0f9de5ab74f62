/*
 * Formats the comparison's rows as a Markdown table, a Markdown table of ratios and a CSV file.
 * The full table and the CSV take their first cells from one helper, so both headers have to
 * follow its order. The ratio table instead looks up our own row for the same mesh and divides its
 * figures by each peer's. A row with a non-empty error counts as failed, and each output treats it
 * in its own way.
 */
#include "comparison_table.h"

#include <fstream>
#include <stdexcept>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_join.h>

namespace varnel {
namespace compare {
namespace {

// Compared with row.tool, which holds a tool's display name and not its --tools key, so our tool's
// name() has to return this text for the ratios to appear.
constexpr absl::string_view kOurTool = "ours";

// "yes", or what changed
std::string topology_text(const ComparisonRow& row) {
  const auto& before = row.input_topology;
  const auto& after = row.quality.topology;
  // This flag alone decides; the three counts below only explain a change.
  if (row.quality.topology_kept) {
    return "yes";
  }
  std::vector<std::string> changes;
  if (after.nb_components != before.nb_components) {
    changes.push_back(absl::StrCat("components ", before.nb_components, "→",
                                   after.nb_components));
  }
  if (after.genus() != before.genus()) {
    changes.push_back(
        absl::StrCat("genus ", before.genus(), "→", after.genus()));
  }
  if (after.nb_boundary_loops != before.nb_boundary_loops) {
    changes.push_back(absl::StrCat("loops ", before.nb_boundary_loops, "→",
                                   after.nb_boundary_loops));
  }
  // A torus that lost its hole reads: no (genus 1→0).
  return absl::StrCat("no (", absl::StrJoin(changes, ", "), ")");
}

// the cells both outputs share, in column order; the CSV gets more digits
// and plain values
std::vector<std::string> shared_cells(const ComparisonRow& row, bool csv) {
  const auto& run = row.run;
  const auto& quality = row.quality;
  const double nb_triangles = double(row.nb_input_triangles);
  const auto per_triangle = [&](std::size_t bytes) {
    return nb_triangles > 0 ? double(bytes) / nb_triangles : 0.;
  };
  // Millions of input triangles per second: 2,000,000 triangles in 4 s give 0.5.
  const double rate = run.seconds > 0 ? nb_triangles / run.seconds / 1e6 : 0.;
  const char* bytes_format = csv ? "%.3f" : "%.1f";
  // The order must match the headers in markdown_table and write_csv, so a new cell needs its
  // column in both. The CSV puts the two names in quotes, so that a comma in one would not split
  // the cell.
  return {
      csv ? absl::StrCat("\"", row.mesh, "\"") : row.mesh,
      csv ? absl::StrCat("\"", row.tool, "\"") : row.tool,
      absl::StrCat(row.nb_input_triangles),
      absl::StrCat(run.nb_output_triangles),
      absl::StrFormat(csv ? "%.6f" : "%.2f", run.seconds),
      absl::StrCat(run.nb_runs),
      absl::StrFormat(csv ? "%.6f" : "%.3f", rate),
      absl::StrFormat(bytes_format, per_triangle(run.step_peak_bytes)),
      absl::StrFormat(bytes_format, per_triangle(run.step_peak_resident_bytes)),
      absl::StrFormat(bytes_format, per_triangle(run.structure_bytes)),
      absl::StrFormat(csv ? "%.8g" : "%.5f", quality.distance.max),
      absl::StrFormat(csv ? "%.8g" : "%.6f", quality.distance.mean),
      csv ? (quality.topology_kept ? "1" : "0") : topology_text(row),
      absl::StrCat(quality.nb_flipped),
      absl::StrCat(quality.nb_degenerate),
      absl::StrCat(quality.nb_non_manifold),
  };
}

// 0 when the peer's figure is 0
double ratio(double ours, double peer) { return peer > 0 ? ours / peer : 0.; }

// The pointer goes into rows and is valid as long as that vector is not changed. Null when ours
// failed on the mesh, and markdown_ratios then leaves out the mesh's peers.
const ComparisonRow* our_row(const std::vector<ComparisonRow>& rows,
                             const std::string& mesh) {
  for (const auto& row : rows) {
    if (row.mesh == mesh && row.tool == kOurTool && row.error.empty()) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

std::string markdown_table(const std::vector<ComparisonRow>& rows) {
  std::string table =
      "| mesh | tool | input triangles | output triangles | seconds | runs | "
      "input M triangles/s | peak heap bytes / input triangle | peak resident "
      "bytes / input triangle | structure bytes / input triangle | Hausdorff | "
      "mean distance | topology kept | flipped | degenerate | non-manifold |\n"
      "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | "
      "---: | ---: | --- | ---: | ---: | ---: |\n";
  for (const auto& row : rows) {
    if (!row.error.empty()) {
      // The reason takes the output-triangles column, and empty cells fill the rest so that the
      // line keeps the header's width.
      absl::StrAppend(&table, "| ", row.mesh, " | ", row.tool, " | ",
                      row.nb_input_triangles, " | failed: ", row.error,
                      " | | | | | | | | | | | | |\n");
      continue;
    }
    absl::StrAppend(&table, "| ",
                    absl::StrJoin(shared_cells(row, false), " | "), " |\n");
  }
  return table;
}

std::string markdown_ratios(const std::vector<ComparisonRow>& rows) {
  std::string table =
      "| mesh | peer | time ours/peer | peak heap ours/peer | peak resident "
      "ours/peer |\n"
      "| --- | --- | ---: | ---: | ---: |\n";
  for (const auto& row : rows) {
    const ComparisonRow* ours = our_row(rows, row.mesh);
    if (row.tool == kOurTool || ours == nullptr || !row.error.empty()) {
      continue;
    }
    // With ours at 2 s and the peer at 4 s the time cell reads 0.50; a peer figure of 0 prints
    // 0.00.
    absl::StrAppend(
        &table,
        absl::StrFormat("| %s | %s | %.2f | %.2f | %.2f |\n", row.mesh,
                        row.tool, ratio(ours->run.seconds, row.run.seconds),
                        ratio(double(ours->run.step_peak_bytes),
                              double(row.run.step_peak_bytes)),
                        ratio(double(ours->run.step_peak_resident_bytes),
                              double(row.run.step_peak_resident_bytes))));
  }
  return table;
}

void write_csv(const std::vector<ComparisonRow>& rows,
               absl::string_view filename) {
  // Opening truncates the file, so each call must be given all the rows and not just the new ones.
  std::ofstream file{std::string(filename)};
  file << "mesh,tool,input_triangles,output_triangles,seconds,runs,"
          "input_mtriangles_per_second,peak_heap_bytes_per_input_triangle,"
          "peak_resident_bytes_per_input_triangle,"
          "structure_bytes_per_input_triangle,hausdorff,mean_distance,"
          "topology_kept,flipped,degenerate,non_manifold,components,genus,"
          "boundary_loops,load_average,error\n";
  // Failed rows are written too, with whatever figures they hold and the message in the last
  // column.
  for (const auto& row : rows) {
    const auto& topology = row.quality.topology;
    file << absl::StrJoin(shared_cells(row, true), ",") << ','
         << topology.nb_components << ',' << topology.genus() << ','
         << topology.nb_boundary_loops << ','
         << absl::StrFormat("%.2f", row.load_average) << ",\"" << row.error
         << "\"\n";
  }
  // A failed open makes the writes above fail as well, so it is caught by this one test after the
  // loop.
  if (!file) {
    throw std::runtime_error(absl::StrCat("cannot write ", filename));
  }
}

}  // namespace compare
}  // namespace varnel
