#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <absl/types/optional.h>

#include "mesh_files.h"
#include "platform/mesh/basic/common.h"
#include "run_failure.h"

namespace varnel {
namespace host {

/// --measure's figures: distances in the input's units.
struct MeasuredDistance {
  double hausdorff{0.};  // symmetric
  double mean{0.};       // of the two one-sided means
  double input_to_result_max{0.};
  double input_to_result_mean{0.};
  double result_to_input_max{0.};
  double result_to_input_mean{0.};
  double diagonal{0.};  // of the input's bounding box
  std::size_t nb_flipped{0};
  std::size_t nb_samples{0};
  double seconds{0.};
  // what the figures are of: "surface" (as loaded), "placed scene" (a glTF
  // scene's meshes where its nodes place them) or "own coordinates" (each
  // mesh once: a glTF file without a scene); the sentence that says so,
  // empty for a surface
  std::string measured_on{"surface"};
  std::string measured_on_note;
  // the nodes that place a mesh, when the host placed a scene read whole
  absl::optional<std::size_t> nb_mesh_instances;
  std::size_t nb_input_triangles{0};  // measured, as placed
  std::size_t nb_result_triangles{0};

  /// The same with each distance at rounding-noise level made 0: what is
  /// printed.
  MeasuredDistance without_rounding_noise() const;

  /// `distance` over the diagonal; 0 for an input without extent.
  double relative(double distance) const;
};

/// What one run did, printed as text or as one JSON object.
struct RunSummary {
  std::string input_path;      // as given; empty for the built-in surface
  std::string input_absolute;  // the same, absolute
  LoadReport load;             // what loading did (all zero when made)
  index_t input_vertices{0};
  index_t input_triangles{0};
  std::string output_path;      // as given; empty when nothing was written
  std::string output_absolute;  // the same, absolute
  index_t output_vertices{0};   // of the simplified surface
  index_t output_triangles{0};
  // the vertices OUTPUT holds, which may be more (a vertex per corner for
  // face normals, or in STL; a glTF primitive's apart from the others')
  index_t written_vertices{0};
  // the triangles OUTPUT holds: more when a glTF scene's meshes are placed
  // once per node
  index_t written_triangles{0};
  double load_seconds{0.};
  double simplify_seconds{0.};
  double save_seconds{0.};
  // attaching and resolving each result vertex's source vertex
  double attribute_seconds{0.};
  std::size_t peak_memory_bytes{0};
  std::string workdir;  // where the module's files were kept (absolute); empty
                        // for a temporary folder
  bool trace_written{false};
  bool dump_written{false};
  // "keep" or "drop"; what OUTPUT holds (what loading kept, without -o) and
  // what it dropped, and the vertices the weld kept apart
  std::string attributes{"keep"};
  std::vector<std::string> kept_attributes;
  std::vector<std::string> dropped_attributes;
  // written with OUTPUT, beside it: an OBJ's material library and images
  std::vector<std::string> files_beside;
  index_t seam_vertices{0};
  double scale{1.};  // --scale: simplified this many times larger
  std::vector<std::string> warnings;  // also printed on stderr as they came
  absl::optional<MeasuredDistance> distance;  // with --measure or --report
  std::string report_path;                    // empty without --report

  /// Share of the input's triangles removed, in [0, 1].
  double reduction() const;
};

std::string summary_text(const RunSummary& summary);
std::string summary_json(const RunSummary& summary);
/// One JSON object: "exit_code", "error" (the kind) and "message".
std::string failure_json(const RunFailure& failure);

/// Peak resident memory of this process so far.
std::size_t peak_memory_bytes();

}  // namespace host
}  // namespace varnel
