#pragma once

namespace varnel {
namespace host {

/// The host's exit codes, as documented in --help and the README.
enum ExitCode : int {
  kDone = 0,
  kUsageError = 2,
  kInputError = 3,
  kRunError = 4,
};

}  // namespace host
}  // namespace varnel
