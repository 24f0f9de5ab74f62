// The candidate queue's floor: one simplify run is recorded (every push,
// take and test answer the queue saw), then replayed through a fresh queue
// with nothing else, in the same process. Prints the whole run without and
// with the recording beside the replay (median of three).
// Usage: queue_replay_bench [RESOLUTION | sheet:N ...] (as simplify_bench;
// default 289 577: the 1M and 4M spheres)
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench_surfaces.h"
#include "simplification/queue_recording.h"
#include "simplification/surface_simplifier.h"
#include "simplification/surface_simplifier_peer.h"

namespace {

using namespace varnel;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// a whole decimate on a fresh surface, recorded when asked
double time_run(const bench::SurfaceRecipe& recipe, QueueRecording* recording,
                index_t& nb_triangles) {
  auto surface = recipe.make();
  nb_triangles = surface->nb_polygons();
  const auto start = std::chrono::steady_clock::now();
  SurfaceSimplifier simplifier(*surface);
  SurfaceSimplifierPeer(simplifier).observer().record_to(recording);
  if (recording != nullptr) {
    // the simplifier's own: one for each vertex
    recording->nb_positions = surface->nb_vertices();
  }
  simplifier.decimate();
  return seconds_since(start);
}

// the recorded operations through a queue alone; the answers are read back
// in the order the queue asks for them, so it sweeps and drops targets
// exactly as in the run
double time_replay(const QueueRecording& recording) {
  const auto start = std::chrono::steady_clock::now();
  CandidateQueue queue;
  queue.reserve_positions(recording.nb_positions);
  for (size_t p = 0; p < recording.nb_positions; ++p) {
    queue.add_position(Point<3>{});
  }
  size_t next_push = 0;
  size_t next_answer = 0;
  const auto answer = [&](index_t) { return recording.answers[next_answer++]; };
  for (const auto operation : recording.operations) {
    if (operation == QueueRecording::Operation::take) {
      queue.take_top(answer);
      continue;
    }
    const auto& push = recording.pushes[next_push++];
    const EdgeCollapseCandidate candidate{
        push.edge,
        push.cost,
        push.length,
        Point<3>{},
        push.has_normal ? absl::optional<Vector<3>>(Vector<3>())
                        : absl::nullopt,
        push.position};
    if (operation == QueueRecording::Operation::push) {
      queue.push(candidate);
    } else {
      queue.push(candidate, answer);
    }
  }
  const double seconds = seconds_since(start);
  if (!queue.empty() || next_answer != recording.answers.size()) {
    std::fprintf(stderr, "queue_replay_bench: the replay went astray\n");
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const auto recipes = bench::parse_surfaces(argc, argv, {289, 577});
  bench::ScratchDirectory scratch;
  if (!scratch.ok()) {
    return 1;
  }
  std::printf("%-10s %10s %10s %10s %9s %9s %10s %10s %10s\n", "surface",
              "triangles", "whole s", "recorded s", "queue s", "whole/q",
              "pushes", "takes", "answers");
  for (const auto& recipe : recipes) {
    index_t nb_triangles = 0;
    const double whole = time_run(recipe, nullptr, nb_triangles);
    QueueRecording recording;
    const double recorded = time_run(recipe, &recording, nb_triangles);
    double replays[3];
    for (double& replay : replays) {
      replay = time_replay(recording);
    }
    std::sort(replays, replays + 3);
    const size_t takes = static_cast<size_t>(
        std::count(recording.operations.begin(), recording.operations.end(),
                   QueueRecording::Operation::take));
    std::printf("%-10s %10u %10.3f %10.3f %9.3f %9.2f %10zu %10zu %10zu\n",
                recipe.name().c_str(), nb_triangles, whole, recorded,
                replays[1], whole / replays[1], recording.pushes.size(), takes,
                recording.answers.size());
  }
  return 0;
}
