/*
 * Turns the results of a batch into text, either as an aligned table with totals or as one JSON
 * object per line. Both functions walk targets and results by the same index, so results must hold
 * an entry for every target, in the same order. The output path is shown only for inputs that are
 * done; otherwise the error takes its place or the field is null.
 */
#include "batch_report.h"

#include <algorithm>
#include <filesystem>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <nlohmann/json.hpp>

namespace varnel {
namespace host {
namespace {

using Status = BatchResult::Status;

std::string absolute(const std::string& path) {
  return std::filesystem::absolute(path).string();
}

// There is no default label, so a compiler can warn when a new status is not handled; not_run
// leaves the switch and gets the text below it.
const char* status_name(Status status) {
  switch (status) {
    case Status::done:
      return "done";
    case Status::failed:
      return "failed";
    case Status::interrupted:
      return "interrupted";
    case Status::not_run:
      break;
  }
  return "not run";
}

}  // namespace

std::string batch_table(const std::vector<BatchTarget>& targets,
                        const std::vector<BatchResult>& results,
                        double wall_seconds) {
  std::size_t width = 5;  // "input"
  for (const BatchTarget& target : targets) {
    width = std::max(width, target.input.size());
  }
  // The * in the format takes its width as an int. It counts bytes, so names with multi-byte
  // characters may look out of line.
  const int w = static_cast<int>(width);
  std::string text =
      absl::StrFormat("%-*s  %-11s  %17s  %8s  %s\n", w, "input", "status",
                      "triangles", "seconds", "output or error");
  // Indexed by the numeric value of Status, from done = 0 to not_run = 3; a further status needs a
  // larger array.
  int counts[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const BatchResult& r = results[i];
    ++counts[static_cast<int>(r.status)];
    const bool done = r.status == Status::done;
    const std::string triangles =
        done ? absl::StrCat(r.run.input_triangles, " -> ",
                            r.run.output_triangles)
             : "-";
    // A job that failed or was stopped still shows the time it took; only an input that never ran
    // has a dash.
    const std::string seconds = r.status == Status::not_run
                                    ? "-"
                                    : absl::StrFormat("%.2f", r.wall_seconds);
    absl::StrAppend(
        &text,
        absl::StrFormat("%-*s  %-11s  %17s  %8s  %s\n", w, targets[i].input,
                        status_name(r.status), triangles, seconds,
                        done ? targets[i].output : r.error));
  }
  absl::StrAppend(
      &text, absl::StrFormat("%u inputs: %d done, %d failed", targets.size(),
                             counts[static_cast<int>(Status::done)],
                             counts[static_cast<int>(Status::failed)]));
  const int stopped = counts[static_cast<int>(Status::interrupted)] +
                      counts[static_cast<int>(Status::not_run)];
  if (stopped > 0) {
    absl::StrAppend(&text, absl::StrFormat(", %d stopped or not run", stopped));
  }
  // files that reached an end, done or failed: the stopped ones did not
  const int finished = counts[static_cast<int>(Status::done)] +
                       counts[static_cast<int>(Status::failed)];
  // With 3 done and 1 failed in 8 seconds this prints 0.50 files/s. A wall time of 0 prints 0.00
  // instead of dividing by it.
  absl::StrAppend(
      &text, absl::StrFormat(" in %.2f s (%.2f files/s)\n", wall_seconds,
                             wall_seconds > 0. ? finished / wall_seconds : 0.));
  return text;
}

std::string batch_json_lines(const std::vector<BatchTarget>& targets,
                             const std::vector<BatchResult>& results) {
  std::string lines;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const BatchResult& r = results[i];
    const bool done = r.status == Status::done;
    nlohmann::json json;
    // absolute, as in a single run's summary
    json["input"] = absolute(targets[i].input);
    json["status"] = status_name(r.status);
    json["output"] = done ? nlohmann::json(absolute(targets[i].output)) : nullptr;
    // Null both for a done input and for one that never ran; "status" tells the two apart.
    json["error"] =
        done || r.status == Status::not_run ? nullptr : nlohmann::json(r.error);
    // The -1 that stands for no exit code of its own becomes null, so a reader cannot take it for
    // a real code.
    json["exit_code"] = r.exit_code >= 0 ? nlohmann::json(r.exit_code)
                                         : nlohmann::json(nullptr);
    json["workdir"] = targets[i].workdir.empty()
                          ? nlohmann::json(nullptr)
                          : nlohmann::json(absolute(targets[i].workdir));
    json["input_vertices"] = r.run.input_vertices;
    json["input_triangles"] = r.run.input_triangles;
    json["output_vertices"] = r.run.output_vertices;
    json["output_triangles"] = r.run.output_triangles;
    json["seconds"] = {{"load", r.run.load_seconds},
                       {"simplify", r.run.simplify_seconds},
                       {"save", r.run.save_seconds},
                       {"wall", r.wall_seconds}};
    // paths need not be valid UTF-8: replace what is not
    absl::StrAppend(
        &lines,
        json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
        "\n");
  }
  return lines;
}

}  // namespace host
}  // namespace varnel
