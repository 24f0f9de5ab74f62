#pragma once

#include <filesystem>

#include "options.h"

namespace varnel {
namespace host {

/// Where a run reads and writes, all absolute.
struct RunPaths {
  std::filesystem::path input;    // empty for the built-in surface
  std::filesystem::path output;   // empty without -o
  std::filesystem::path workdir;  // where the module's files go
};

/// Finds before anything is loaded what would otherwise fail or destroy a
/// file after the work: OUTPUT equal to INPUT, INPUT being one of the
/// module's files (which the run overwrites), an output folder that is
/// missing or not writable, a working folder that cannot be created or
/// written, a report that would replace INPUT or OUTPUT or whose folder is
/// missing or not writable. Creates the working folder. Throws RunFailure (exit
/// 2).
RunPaths check_before_loading(const Options& options);

}  // namespace host
}  // namespace varnel
