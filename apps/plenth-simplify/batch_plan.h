#pragma once

#include <string>
#include <vector>

namespace varnel {
namespace host {

/// Where one input of a batch goes, all under the output folder DIR.
struct BatchTarget {
  std::string input;    // as given
  std::string output;   // DIR/<name>.<ext>
  std::string workdir;  // DIR/work/<name>: the module's trace and dump
  std::string staged;   // the result, written in workdir, then renamed
};

/// One target per input, in order. <name> is the input's file name without
/// its extension, followed by -2, -3, ... when an earlier input took it or
/// the output would be an input file, so no two outputs meet. <ext> is
/// `format` when given (with or without its dot), otherwise the input's own
/// extension when it is written, otherwise "ply".
std::vector<BatchTarget> plan_batch(const std::vector<std::string>& inputs,
                                    const std::string& output_dir,
                                    const std::string& format);

/// The batch's working folders' parent: DIR/work.
std::string batch_work_folder(const std::string& output_dir);

}  // namespace host
}  // namespace varnel
