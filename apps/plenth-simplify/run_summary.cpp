#include "run_summary.h"

#include <sys/resource.h>

#include <filesystem>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/str_join.h>
#include <nlohmann/json.hpp>

namespace varnel {
namespace host {
namespace {

constexpr const char* kTraceFile = "min_costs.csv";
constexpr const char* kDumpFile = "modified_iter1.tn_tsf3d";

std::string in_workdir(const RunSummary& summary, const char* name) {
  return (std::filesystem::path(summary.workdir) / name).string();
}

}  // namespace

double RunSummary::reduction() const {
  if (input_triangles == 0) {
    return 0.;
  }
  return 1. - double(output_triangles) / double(input_triangles);
}

std::string summary_text(const RunSummary& s) {
  const std::string input =
      s.input_path.empty() ? "built-in surface" : s.input_path;
  std::string text = absl::StrFormat(
      "input     %s: %u vertices, %u triangles (loaded in %.2f s)\n", input,
      s.input_vertices, s.input_triangles, s.load_seconds);
  if (s.attributes == "keep" && !s.kept_attributes.empty()) {
    absl::StrAppend(&text,
                    "attributes kept: ", absl::StrJoin(s.kept_attributes, ", "),
                    "; ", s.seam_vertices, " seam vertices kept apart\n");
  } else {
    absl::StrAppend(&text, "attributes ",
                    s.attributes == "keep" ? "none in the input"
                                           : "dropped: welded by position",
                    "\n");
  }
  absl::StrAppend(
      &text,
      absl::StrFormat("result    %u vertices, %u triangles: %.1f%% of the "
                      "triangles removed in %.2f s\n",
                      s.output_vertices, s.output_triangles,
                      100. * s.reduction(), s.simplify_seconds));
  if (!s.output_path.empty()) {
    absl::StrAppend(&text, absl::StrFormat("output    %s (saved in %.2f s)\n",
                                           s.output_path, s.save_seconds));
  }
  absl::StrAppend(&text, absl::StrFormat("memory    %.1f MiB at peak\n",
                                         s.peak_memory_bytes / 1048576.));
  absl::StrAppend(&text, "module    ", in_workdir(s, kTraceFile), "\n",
                  "          ", in_workdir(s, kDumpFile), "\n");
  return text;
}

std::string summary_json(const RunSummary& s) {
  nlohmann::json json;
  json["input"] = {
      {"path", s.input_path.empty() ? nlohmann::json(nullptr)
                                    : nlohmann::json(s.input_path)},
      {"vertices", s.input_vertices},
      {"triangles", s.input_triangles}};
  json["output"] = {
      {"path", s.output_path.empty() ? nlohmann::json(nullptr)
                                     : nlohmann::json(s.output_path)},
      {"vertices", s.output_vertices},
      {"triangles", s.output_triangles}};
  json["attributes"] = {{"mode", s.attributes},
                        {"kept", s.kept_attributes},
                        {"seam_vertices", s.seam_vertices}};
  json["warnings"] = s.warnings;
  json["reduction"] = s.reduction();
  json["seconds"] = {{"load", s.load_seconds},
                     {"simplify", s.simplify_seconds},
                     {"save", s.save_seconds},
                     {"attributes", s.attribute_seconds}};
  json["peak_memory_bytes"] = s.peak_memory_bytes;
  json["workdir"] = s.workdir;
  json["trace_file"] = in_workdir(s, kTraceFile);
  json["dump_file"] = in_workdir(s, kDumpFile);
  // paths need not be valid UTF-8: replace what is not
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

std::size_t peak_memory_bytes() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) {
    return 0;
  }
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // kibibytes
}

}  // namespace host
}  // namespace varnel
