#pragma once

#include <string>
#include <vector>

#include <absl/types/optional.h>

#include "run_failure.h"

namespace varnel {
namespace host {

/// What the command line asked for.
struct Options {
  /// Empty: run on the built-in default surface.
  std::string input;
  /// Empty: write nothing but the module's own outputs.
  std::string output;
  /// Empty: the module's files go to a temporary folder, removed after the
  /// run. In a batch, the folder of each input's kept working folder.
  std::string workdir;
  /// "keep" (the default: used when the input has any) or "drop".
  std::string attributes{"keep"};
  /// Simplify as if the surface were this many times larger; the result is
  /// written at the input's own positions.
  double scale{1.};
  /// Measure the result against the input (also with a report).
  bool measure{false};
  /// Empty: no report page.
  std::string report;
  bool json{false};
  bool verbose{false};
  bool quiet{false};
  /// Every INPUT given; with output_dir, a batch of them.
  std::vector<std::string> inputs;
  /// Non-empty: batch mode, the results go into this folder.
  std::string output_dir;
  /// Batch: the results' extension; empty to follow each input.
  std::string format;
  /// Batch: jobs at once; 0 for one per core.
  unsigned jobs{0};
};

/// The result of parsing: options to run with, an exit code to leave with
/// at once (after --help or --version), or a usage error to report (with
/// `options.json` set when --json was among the arguments).
struct ParsedCommandLine {
  Options options;
  absl::optional<int> exit_code;
  absl::optional<RunFailure> failure;
};

ParsedCommandLine parse_command_line(int argc, char** argv);

}  // namespace host
}  // namespace varnel
