#pragma once

#include <string>
#include <vector>

namespace varnel {
namespace host {

/// Where one input of a batch goes, all under the output folder DIR.
struct BatchTarget {
  std::string input;    // as given
  std::string output;   // DIR/<name>.<ext>
  std::string workdir;  // WORKDIR/<name>.<ext>, the module's files kept;
                        // empty without --workdir (a temporary folder)
  std::string staging;  // STAGING/<name>.<ext>: where the job writes
  std::string staged;   // STAGING/<name>.<ext>/<name>.<ext>: the result,
                        // renamed to output at the end
};

/// One target per input, in order. <name>.<ext> is the input's file name
/// with the output's extension, <name> followed by -2, -3, ... only when an
/// earlier input's output has that file name or it would be an input file,
/// so no two outputs meet. <ext> is `format` when given (with or without
/// its dot), otherwise the input's own extension when it is written,
/// otherwise "ply". `workdir` is the folder of the kept working folders,
/// or empty.
std::vector<BatchTarget> plan_batch(const std::vector<std::string>& inputs,
                                    const std::string& output_dir,
                                    const std::string& format,
                                    const std::string& workdir);

/// Where the jobs write their results before they are done, removed at the
/// end: DIR/.plenth-staging.
std::string batch_staging_folder(const std::string& output_dir);

}  // namespace host
}  // namespace varnel
