#pragma once

#include <cstdint>
#include <vector>

#include "platform/mesh/basic/common.h"

namespace varnel {

/// Everything a CandidateQueue was asked during a run, in order, so that a
/// benchmark can replay the run through a queue with nothing else around
/// it. Normals and the points at the positions are left out: the queue
/// only copies them.
struct QueueRecording {
  enum class Operation : std::uint8_t { push, push_with_sweep, take };
  struct Push {
    double length;
    double cost;
    index_t edge;
    index_t position;
    bool has_normal;
  };

  /// How many positions the queue held before the first push.
  std::size_t nb_positions{0};

  std::vector<Operation> operations;
  /// One per push, in order.
  std::vector<Push> pushes;
  /// The answers of the removed-edge and target tests, in the order the
  /// queue asked them.
  std::vector<bool> answers;
};

}  // namespace varnel
