#pragma once

#include <algorithm>
#include <cstddef>

#include "simplification/candidate_queue.h"
#include "simplification/edge_collapse_candidate.h"
#include "simplification/queue_recording.h"

namespace varnel {

/// The benchmarks' observer of a run (see run_observer.h): counts what the
/// run did and, when asked, records everything its queue was asked, so
/// that the queue can be replayed alone. Only the benchmarks' build of the
/// module holds it; the shipped module never runs it.
class ObservedRun {
 public:
  struct Statistics {
    std::size_t nb_evaluations{0};
    std::size_t nb_taken{0};
    std::size_t nb_collapses{0};
    std::size_t max_queue_size{0};
    std::size_t max_queue_targets{0};
  };

  /// What the run has done so far.
  const Statistics& statistics() const { return statistics_; }
  /// Notes every later push, take and test answer into `recording` (null
  /// stops).
  void record_to(QueueRecording* recording) { recording_ = recording; }

  void pushing(const EdgeCollapseCandidate& candidate, bool sweeping) {
    ++statistics_.nb_evaluations;
    if (recording_ != nullptr) {
      recording_->operations.push_back(
          sweeping ? QueueRecording::Operation::push_with_sweep
                   : QueueRecording::Operation::push);
      recording_->pushes.push_back({candidate.length, candidate.cost,
                                    candidate.edge, candidate.position,
                                    candidate.normal.has_value()});
    }
  }
  void taking(const CandidateQueue& queue) {
    statistics_.max_queue_size =
        std::max(statistics_.max_queue_size, queue.size());
    statistics_.max_queue_targets =
        std::max(statistics_.max_queue_targets, queue.nb_targets());
    ++statistics_.nb_taken;
    if (recording_ != nullptr) {
      recording_->operations.push_back(QueueRecording::Operation::take);
    }
  }
  bool answered(bool answer) {
    if (recording_ != nullptr) {
      recording_->answers.push_back(answer);
    }
    return answer;
  }
  void collapsed() { ++statistics_.nb_collapses; }

 private:
  Statistics statistics_;
  QueueRecording* recording_{nullptr};
};

}  // namespace varnel
