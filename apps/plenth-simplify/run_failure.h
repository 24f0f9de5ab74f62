#pragma once

#include <stdexcept>
#include <string>

#include <absl/strings/string_view.h>

#include "exit_codes.h"

namespace varnel {
namespace host {

/// A run that stops: its exit code, a short name for the kind of problem
/// (for --json) and the one line printed on stderr.
class RunFailure : public std::runtime_error {
 public:
  RunFailure(ExitCode exit_code, absl::string_view kind,
             const std::string& message)
      : std::runtime_error(message), exit_code_(exit_code), kind_(kind) {}

  ExitCode exit_code() const { return exit_code_; }
  const std::string& kind() const { return kind_; }

 private:
  ExitCode exit_code_;
  std::string kind_;
};

}  // namespace host
}  // namespace varnel
