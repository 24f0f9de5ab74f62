/*
 * Renders the record of a finished run as labelled text lines for a reader or as one line of JSON
 * for a program, and a stopped run as a small JSON object. Both renderings work from the same
 * RunSummary, which they only read, so the caller must have filled it first, peak memory included.
 * Helpers in the unnamed namespace supply plurals, null paths and the one place where JSON becomes
 * a string. Measured distances go through a copy with rounding noise set to 0 before either form
 * shows them, so the two agree.
 */
#include "run_summary.h"

#include <sys/resource.h>

#include <filesystem>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_join.h>
#include <nlohmann/json.hpp>

#include "rounding_noise.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace host {
namespace {

// the module runs to its own end: a run that removes nothing is no failure
constexpr const char* kNothingRemoved =
    "nothing removed: no collapse passed the module's cost band and the "
    "modifier's tests (the module decides how far to go; there is no target)";

// With an empty workdir the join yields the bare file name.
std::string in_workdir(const RunSummary& summary, const char* name) {
  return (std::filesystem::path(summary.workdir) / name).string();
}

// "1 triangle", "2 triangles"
std::string counted(std::uint64_t count, absl::string_view noun,
                    absl::string_view nouns) {
  // Only a count of exactly 1 takes the singular, so zero reads "0 triangles".
  return absl::StrCat(count, " ", count == 1 ? noun : nouns);
}
// For nouns that just add an "s"; "vertex" needs the three-argument form. The joined plural is a
// temporary that lives until the inner call has returned, which is long enough for the
// string_view.
std::string counted(std::uint64_t count, absl::string_view noun) {
  return counted(count, noun, absl::StrCat(noun, "s"));
}

// An empty string stands for "no path" in RunSummary; null lets a JSON reader tell that from a
// real path.
nlohmann::json path_or_null(const std::string& path) {
  return path.empty() ? nlohmann::json(nullptr) : nlohmann::json(path);
}

// paths need not be valid UTF-8: replace what is not
std::string dumped(const nlohmann::json& json) {
  // An indent of -1 keeps the whole object on one line. The default error handler would throw on
  // invalid UTF-8; with replace the summary still comes out, but such a path no longer names its
  // file exactly.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

// what loading changed, or empty when it took the file as it was
std::string load_line(const LoadReport& load) {
  std::vector<std::string> parts;
  // Seams can leave more vertices than the file holds, so the difference is taken only when it is
  // positive: 10 in the file and 8 after welding give "2 vertices welded or unused".
  if (load.nb_file_vertices > load.nb_welded_vertices) {
    parts.push_back(
        absl::StrCat(counted(load.nb_file_vertices - load.nb_welded_vertices,
                             "vertex", "vertices"),
                     " welded or unused"));
  }
  if (load.nb_triangulated_polygons > 0) {
    parts.push_back(absl::StrCat(
        counted(load.nb_triangulated_polygons, "polygon"), " triangulated"));
  }
  if (load.nb_dropped_triangles > 0) {
    parts.push_back(
        absl::StrCat(counted(load.nb_dropped_triangles, "triangle"),
                     " dropped (two corners at the same position)"));
  }
  // Only the number goes in this line; the JSON carries the messages themselves.
  if (!load.warnings.empty()) {
    parts.push_back(counted(load.warnings.size(), "warning"));
  }
  // Joining no parts gives an empty string, which summary_text takes as the sign to leave out its
  // loading line.
  return absl::StrJoin(parts, ", ");
}

}  // namespace

// Works on a copy, so the stored figures keep their measured values. The diagonal sets the scale
// for what counts as noise and is itself left alone, as are the counts and the time.
MeasuredDistance MeasuredDistance::without_rounding_noise() const {
  MeasuredDistance shown = *this;
  for (double* distance :
       {&shown.hausdorff, &shown.mean, &shown.input_to_result_max,
        &shown.input_to_result_mean, &shown.result_to_input_max,
        &shown.result_to_input_mean}) {
    *distance = measure::above_rounding_noise(*distance, diagonal);
  }
  return shown;
}

// Returns a fraction, not a percentage: 0.5 on a diagonal of 200 gives 0.0025, which the text
// multiplies by 100 and prints as 0.25%.
double MeasuredDistance::relative(double distance) const {
  return diagonal > 0 ? distance / diagonal : 0.;
}

// An input without triangles gives 0 instead of a division by zero. The counts become doubles
// before dividing, as integer division would drop the fraction: 1000 triangles down to 250 gives
// 0.75.
double RunSummary::reduction() const {
  if (input_triangles == 0) {
    return 0.;
  }
  return 1. - double(output_triangles) / double(input_triangles);
}

std::string summary_text(const RunSummary& s) {
  const bool made = s.input_path.empty();
  std::string text =
      absl::StrFormat("input     %s: %s, %s (%s in %.2f s)\n",
                      made ? "built-in surface" : s.input_path,
                      counted(s.input_vertices, "vertex", "vertices"),
                      counted(s.input_triangles, "triangle"),
                      made ? "made" : "loaded", s.load_seconds);
  if (const std::string load = load_line(s.load); !load.empty()) {
    absl::StrAppend(&text, "loading   ", load, "\n");
  }
  // With "keep" but both lists empty there is nothing to list, so control falls to the else
  // branch, which tests the mode again to tell "none in the input" from "dropped".
  if (s.attributes == "keep" &&
      !(s.kept_attributes.empty() && s.dropped_attributes.empty())) {
    // Without an output file the lists describe what loading kept, so the label must not claim
    // that anything was written.
    const bool written = !s.output_path.empty();
    absl::StrAppend(
        &text, written ? "attributes written: " : "attributes kept: ",
        s.kept_attributes.empty() ? "none"
                                  : absl::StrJoin(s.kept_attributes, ", "),
        s.dropped_attributes.empty()
            ? ""
            : absl::StrCat("; dropped: ",
                           absl::StrJoin(s.dropped_attributes, ", ")),
        "; ", counted(s.seam_vertices, "seam vertex", "seam vertices"),
        " kept apart",
        s.load.nb_joined_positions == 0
            ? ""
            : absl::StrCat(
                  ", at ",
                  counted(s.load.nb_joined_positions, "joined position"),
                  " that never move"),
        "\n");
  } else {
    absl::StrAppend(&text, "attributes ",
                    s.attributes == "keep" ? "none in the input"
                                           : "dropped: welded by position",
                    "\n");
  }
  if (s.scale != 1.) {
    absl::StrAppend(&text, "scale     simplified ", s.scale,
                    " times larger, written at the input's positions\n");
  }
  absl::StrAppend(
      &text,
      absl::StrFormat("result    %s, %s: %.1f%% of the triangles removed in "
                      "%.2f s\n",
                      counted(s.output_vertices, "vertex", "vertices"),
                      counted(s.output_triangles, "triangle"),
                      100. * s.reduction(), s.simplify_seconds));
  // Compares triangles alone; a change in the vertex count does not suppress the note.
  if (s.output_triangles == s.input_triangles) {
    absl::StrAppend(&text, "          ", kNothingRemoved, "\n");
  }
  if (!s.output_path.empty()) {
    // The file's triangle count is printed only where it differs from the result's: a 100-triangle
    // mesh placed by two nodes adds ", 200 triangles".
    absl::StrAppend(
        &text,
        absl::StrFormat("output    %s: %s%s (saved in %.2f s)\n", s.output_path,
                        counted(s.written_vertices, "vertex", "vertices"),
                        s.written_triangles == s.output_triangles
                            ? ""
                            : ", " + counted(s.written_triangles, "triangle"),
                        s.save_seconds));
    if (!s.files_beside.empty()) {
      absl::StrAppend(&text, "          beside it: ",
                      absl::StrJoin(s.files_beside, ", "), "\n");
    }
  }
  if (s.distance) {
    // The percentages below are derived from the cleaned values, so a distance shown as 0 also
    // shows 0%.
    const MeasuredDistance d = s.distance->without_rounding_noise();
    absl::StrAppend(
        &text,
        absl::StrFormat("distance  Hausdorff %.6g (%.4g%% of the diagonal), "
                        "mean %.6g (%.4g%%); %u flipped triangles (measured "
                        "in %.2f s)\n",
                        d.hausdorff, 100 * d.relative(d.hausdorff), d.mean,
                        100 * d.relative(d.mean), d.nb_flipped, d.seconds));
    if (!d.measured_on_note.empty()) {
      absl::StrAppend(
          &text, "          measured on ", d.measured_on_note,
          absl::StrFormat(" (%u and %u triangles)\n", d.nb_input_triangles,
                          d.nb_result_triangles));
    }
  }
  if (!s.report_path.empty()) {
    absl::StrAppend(&text, "report    ", s.report_path, "\n");
  }
  absl::StrAppend(&text, absl::StrFormat("memory    %.1f MiB at peak\n",
                                         s.peak_memory_bytes / 1048576.));
  // Collected first so that the label is printed once; the separator's ten spaces line a second
  // path up under the first.
  std::vector<std::string> module_files;
  if (s.trace_written) {
    module_files.push_back(in_workdir(s, kTraceFile));
  }
  if (s.dump_written) {
    module_files.push_back(in_workdir(s, kDumpFile));
  }
  if (!module_files.empty()) {
    absl::StrAppend(&text, "module    ",
                    absl::StrJoin(module_files, "\n          "), "\n");
  }
  return text;
}

std::string summary_json(const RunSummary& s) {
  nlohmann::json json;
  // The JSON gives absolute paths, where the text repeats them as the user typed them.
  json["input"] = {{"path", path_or_null(s.input_absolute)},
                   {"vertices", s.input_vertices},
                   {"triangles", s.input_triangles}};
  json["load"] = {
      {"file_vertices", s.load.nb_file_vertices},
      {"file_triangles", s.load.nb_file_triangles},
      // as the text counts them: the file's vertices that loading merged
      // into another or left out
      // (none when seams keep more vertices apart than the file holds)
      {"welded_or_unused_vertices",
       s.load.nb_file_vertices > s.load.nb_welded_vertices
           ? s.load.nb_file_vertices - s.load.nb_welded_vertices
           : 0},
      {"triangulated_polygons", s.load.nb_triangulated_polygons},
      {"dropped_triangles", {{"degenerate", s.load.nb_dropped_triangles}}},
      {"warnings", s.load.warnings}};
  // what the file holds; the simplified surface's own count beside it
  json["output"] = {{"path", path_or_null(s.output_absolute)},
                    {"vertices", s.output_path.empty() ? s.output_vertices
                                                       : s.written_vertices},
                    {"triangles", s.output_path.empty() ? s.output_triangles
                                                        : s.written_triangles}};
  json["result"] = {{"vertices", s.output_vertices},
                    {"triangles", s.output_triangles}};
  // Creates the array even when no file was written beside the output, so readers find [] and not
  // a missing key. It must follow the assignment to json["output"], which replaces the whole
  // object.
  json["output"]["files_beside"] = nlohmann::json::array();
  for (const std::string& file : s.files_beside) {
    // Resolved against the current directory at this moment, so a relative path comes out right
    // only if the process is still in the directory it was given for.
    json["output"]["files_beside"].push_back(
        std::filesystem::absolute(file).string());
  }
  json["attributes"] = {{"mode", s.attributes},
                        {"kept", s.kept_attributes},
                        {"dropped", s.dropped_attributes},
                        {"seam_vertices", s.seam_vertices},
                        {"joined_positions", s.load.nb_joined_positions}};
  json["scale"] = s.scale;
  json["warnings"] = s.warnings;
  json["reduction"] = s.reduction();
  if (s.output_triangles == s.input_triangles) {
    json["note"] = kNothingRemoved;
  }
  json["seconds"] = {{"load", s.load_seconds},
                     {"simplify", s.simplify_seconds},
                     {"save", s.save_seconds},
                     {"attributes", s.attribute_seconds}};
  if (s.distance) {
    const MeasuredDistance d = s.distance->without_rounding_noise();
    // Added to the object assigned above, so it has to come after it; the key is absent when
    // nothing was measured.
    json["seconds"]["measure"] = d.seconds;
    json["distance"] = {
        {"hausdorff", d.hausdorff},
        {"mean", d.mean},
        {"relative",
         {{"hausdorff", d.relative(d.hausdorff)},
          {"mean", d.relative(d.mean)}}},
        {"input_to_result",
         {{"max", d.input_to_result_max}, {"mean", d.input_to_result_mean}}},
        {"result_to_input",
         {{"max", d.result_to_input_max}, {"mean", d.result_to_input_mean}}},
        {"diagonal", d.diagonal},
        {"flipped_triangles", d.nb_flipped},
        {"samples", d.nb_samples},
        {"measured_on", d.measured_on},
        {"triangles",
         {{"input", d.nb_input_triangles}, {"result", d.nb_result_triangles}}}};
    // Left out, not written as 0, when no scene was placed.
    if (d.nb_mesh_instances) {
      json["distance"]["mesh_instances"] = *d.nb_mesh_instances;
    }
  }
  if (!s.report_path.empty()) {
    // like every path of the summary: absolute
    json["report"] = std::filesystem::absolute(s.report_path).string();
  }
  json["peak_memory_bytes"] = s.peak_memory_bytes;
  json["workdir"] = path_or_null(s.workdir);
  json["trace_file"] =
      s.trace_written ? nlohmann::json(in_workdir(s, kTraceFile)) : nullptr;
  json["dump_file"] =
      s.dump_written ? nlohmann::json(in_workdir(s, kDumpFile)) : nullptr;
  return dumped(json);
}

std::string failure_json(const RunFailure& failure) {
  // Each inner pair starts with a string, so the JSON library reads the list as an object and not
  // as an array of arrays.
  return dumped({{"exit_code", static_cast<int>(failure.exit_code())},
                 {"error", failure.kind()},
                 {"message", failure.what()}});
}

std::size_t peak_memory_bytes() {
  struct rusage usage {};
  // A failed query reports 0, which the text then prints as 0.0 MiB, instead of stopping the run
  // over a statistic.
  if (::getrusage(RUSAGE_SELF, &usage) != 0) {
    return 0;
  }
  // The cast comes before the multiplication so that the product is computed as size_t: 51200
  // becomes 52428800 bytes, printed as 50.0 MiB.
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // kibibytes
}

}  // namespace host
}  // namespace varnel
