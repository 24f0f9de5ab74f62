#pragma once

#include "options.h"

namespace varnel {
namespace host {

/// Simplifies every input of `options.inputs` in a process of its own (this
/// program run again on that one input), at most `options.jobs` at once,
/// each in its own working folder under `options.output_dir` (see
/// plan_batch); a finished result is moved into the folder only when its
/// job succeeded. Ends with a table, or JSON lines, of every input. On
/// SIGINT, SIGTERM or SIGHUP it stops the running jobs, removes their
/// working folders and starts no more. Answers the exit code: 0 when every
/// input was done, 3 when some failed and all of those could not be read, 4
/// when some failed otherwise, 128 + the signal when stopped.
int run_batch(const Options& options);

}  // namespace host
}  // namespace varnel
