/*
 * Writes the progress of one decimation run as comma-separated rows, echoes it in the debug log
 * and saves the resulting surface. The constructor opens the stream and puts the header ahead of
 * the run's rows, which follow until close() or destruction.
 */
#include "simplification/progress_trace.h"

#include "platform/mesh/basic/logger.h"
#include "platform/mesh/surface/triangulated_surface_io.h"
#include "varnel/plenth_qem_proxy.h"

#ifdef _MSC_VER
#include <share.h>
#endif

namespace varnel {

ProgressTrace::ProgressTrace() {
#ifdef _MSC_VER
  // others may read and write the file while the run holds it open
  stream_.open(kTraceFile, std::ios::out | std::ios::app, _SH_DENYNO);
#else
  stream_.open(kTraceFile, std::ios::out | std::ios::app);
#endif
  // Appending keeps what earlier runs wrote, so a file used twice holds this header again between
  // their rows.
  stream_ << "nb_triangles,min_cost" << '\n';
}

void ProgressTrace::report_progress(index_t nb_active_polygons, double cost) {
  Logger::debug("nb_active_polygons", " = ", nb_active_polygons);
  write_row(nb_active_polygons, cost);
}

void ProgressTrace::write_row(index_t nb_active_polygons, double cost) {
  stream_ << nb_active_polygons << ',' << cost << '\n';
}

void ProgressTrace::close() { stream_.close(); }

void log_final_polygon_count(index_t nb_polygons) {
  Logger::debug("mesh_.nb_polygons()", " = ", nb_polygons);
}

void dump_simplified_surface(const TriangulatedSurface<3>& surface) {
  save_triangulated_surface(surface, kDumpFile);
}

}  // namespace varnel
