#pragma once

#include <cstddef>
#include <string>

#include "mesh_snapshot.h"
#include "surface_distance.h"
#include "surface_topology.h"

namespace varnel {
namespace report {

/// The figures of one run that the page's tables show.
struct RunFigures {
  /// What the page is titled after: the input file or the built-in surface.
  std::string input_name;
  /// What the meshes are, when not simply the surface as loaded ("the
  /// scene as placed: ..."); empty otherwise.
  std::string measured_on;
  measure::TopologySummary input_topology;
  measure::TopologySummary result_topology;
  double load_seconds = 0;
  double simplify_seconds = 0;
  double measure_seconds = 0;
  std::size_t peak_memory_bytes = 0;
};

/// Above this many triangles a mesh is drawn reduced (display_mesh); the
/// figures stay those of the full meshes.
constexpr std::size_t kMaxDisplayTriangles = 2000000;

/// One self-contained HTML page (three.js inlined, nothing fetched when it
/// opens): the input coloured by its distance to the result beside the
/// result, both turned by one camera, and tables of the run's figures. A
/// mesh above `max_display_triangles` is drawn reduced, and the page says
/// so.
std::string report_page(
    const RunFigures& figures, const measure::MeshSnapshot& input,
    const measure::MeshSnapshot& result,
    const measure::SurfaceDeviation& deviation,
    std::size_t max_display_triangles = kMaxDisplayTriangles);

/// How the tables write a length: 6 significant digits.
std::string format_length(double value);

}  // namespace report
}  // namespace varnel
