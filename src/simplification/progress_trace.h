#pragma once

#include <fstream>

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

/// The cost trace "min_costs.csv" of one decimation run. Opened for append
/// in text mode with shared access; a file that cannot be opened or written
/// leaves the stream failed and every later write dropped, silently. Rows
/// are buffered, never flushed one by one; destroying the trace closes it,
/// so an exception keeps what was written so far.
class ProgressTrace {
 public:
  /// Opens the file and writes the header line.
  ProgressTrace();

  ProgressTrace(const ProgressTrace&) = delete;
  ProgressTrace& operator=(const ProgressTrace&) = delete;

  /// The progress message at debug level, then a row.
  void report_progress(index_t nb_active_polygons, double cost);

  /// A row of the counter and the cost.
  void write_row(index_t nb_active_polygons, double cost);

  void close();

 private:
  std::ofstream stream_;
};

/// The "mesh_.nb_polygons() = N" message at debug level.
void log_final_polygon_count(index_t nb_polygons);

/// Saves the surface as "modified_iter1.tn_tsf3d" in the current directory.
void dump_simplified_surface(const TriangulatedSurface<3>& surface);

}  // namespace varnel
