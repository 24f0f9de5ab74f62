#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/mesh/surface/live_arrays.h"

namespace varnel {
namespace compare {

/// One simplifier under comparison, in its own data structure. A run is
/// load (a fresh copy of the input), simplify (the only timed and
/// heap-counted step), then the reads.
class Tool {
 public:
  virtual ~Tool() = default;

  /// The name in the table.
  virtual std::string name() const = 0;
  /// What the reader needs to know about how it ran, or nothing.
  virtual std::string note() const { return {}; }

  virtual void load(const MeshArrays& input) = 0;
  /// Simplifies towards the triangle count; our simplifier picks its own.
  virtual void simplify(std::size_t nb_target_triangles) = 0;
  virtual std::size_t nb_triangles() const = 0;
  virtual MeshArrays result() const = 0;
};

std::unique_ptr<Tool> make_our_tool();
std::unique_ptr<Tool> make_meshoptimizer_tool();
std::unique_ptr<Tool> make_openmesh_tool();
/// CGAL's edge collapse with its default Lindstrom-Turk cost and placement.
std::unique_ptr<Tool> make_cgal_lindstrom_turk_tool();
/// CGAL's edge collapse with edge-length cost and midpoint placement.
std::unique_ptr<Tool> make_cgal_edge_length_tool();

}  // namespace compare
}  // namespace varnel
