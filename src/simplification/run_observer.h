#pragma once

#include "simplification/candidate_queue.h"
#include "simplification/edge_collapse_candidate.h"

namespace varnel {

/// What a decimation run tells whoever watches it: each push, each take and
/// each answer its queue gets from a test, each collapse. The module's own
/// build watches nothing: these hooks are empty inline functions, and its
/// loop compiles as if they were not there.
struct UnobservedRun {
  void pushing(const EdgeCollapseCandidate&, bool /*sweeping*/) {}
  /// Called before each take, on the queue as it is then.
  void taking(const CandidateQueue&) {}
  /// The answer of a removed-edge or target test, passed through.
  bool answered(bool answer) { return answer; }
  void collapsed() {}
};

}  // namespace varnel

// the benchmarks' build of the module (bench/CMakeLists.txt) counts and
// records instead
#if defined(PLENTH_OBSERVED_RUN)
#include "simplification/observed_run.h"
namespace varnel {
using RunObserver = ObservedRun;
}  // namespace varnel
#else
namespace varnel {
using RunObserver = UnobservedRun;
}  // namespace varnel
#endif
