#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/mesh/basic/common.h"

namespace varnel {
namespace host {

/// What one run did, printed as text or as one JSON object.
struct RunSummary {
  std::string input_path;  // empty for the built-in surface
  index_t input_vertices{0};
  index_t input_triangles{0};
  std::string output_path;  // empty when nothing was written
  index_t output_vertices{0};
  index_t output_triangles{0};
  double load_seconds{0.};
  double simplify_seconds{0.};
  double save_seconds{0.};
  // attaching and resolving each result vertex's source vertex
  double attribute_seconds{0.};
  std::size_t peak_memory_bytes{0};
  std::string workdir;  // where the module's outputs went (absolute)
  // "keep" or "drop"; what was kept, and the vertices the weld kept apart
  std::string attributes{"keep"};
  std::vector<std::string> kept_attributes;
  index_t seam_vertices{0};
  std::vector<std::string> warnings;  // also printed on stderr as they came

  /// Share of the input's triangles removed, in [0, 1].
  double reduction() const;
};

std::string summary_text(const RunSummary& summary);
std::string summary_json(const RunSummary& summary);

/// Peak resident memory of this process so far.
std::size_t peak_memory_bytes();

}  // namespace host
}  // namespace varnel
