#pragma once

#include <string>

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
  /// Empty: the module's outputs go to the current directory.
  std::string workdir;
  /// "keep" (the default: used when the input has any) or "drop".
  std::string attributes{"keep"};
  bool json{false};
  bool verbose{false};
  bool quiet{false};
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
