#pragma once

#include <filesystem>
#include <memory>

#include "files/working_folder.h"
#include "options.h"

namespace varnel {
namespace host {

/// Where a run reads and writes, all absolute.
struct RunPaths {
  std::filesystem::path input;    // empty for the built-in surface
  std::filesystem::path output;   // empty without -o
  std::filesystem::path workdir;  // where the module's files go
  /// Without --workdir: the working folder, removed after the run with the
  /// module's files.
  std::unique_ptr<TemporaryFolder> temporary;

  /// With --workdir: the module's files are the user's to keep.
  bool keeps_module_files() const { return temporary == nullptr; }
};

/// Finds before anything is loaded what would otherwise fail or destroy a
/// file after the work: OUTPUT equal to INPUT, INPUT being one of the
/// module's files (which the run overwrites), an output folder that is
/// missing or not writable, a working folder that cannot be created or
/// written, a report that would replace INPUT or OUTPUT or whose folder is
/// missing or not writable, a trace the module could not append to. Creates
/// the working folder: --workdir, or a fresh temporary one. Throws RunFailure
/// (exit 2).
RunPaths check_before_loading(const Options& options);

}  // namespace host
}  // namespace varnel
