#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input_mesh.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace bench {

/// A generated input named on the command line: a word of input_mesh.h
/// other than off:, or a bare cube-sphere resolution N (12·N² triangles).
struct SurfaceRecipe {
  InputRecipe input;
  /// As given, a bare resolution spelt sphere:N.
  std::string word;

  /// The word without its colons: "sphere289", "sheet707".
  std::string name() const;
  std::unique_ptr<TriangulatedSurface<3>> make() const;
};

/// The inputs named by argv[1..], or `defaults` (resolutions) when none.
/// Exits with a message on a word it cannot read.
std::vector<SurfaceRecipe> parse_surfaces(int argc, char** argv,
                                          const std::vector<index_t>& defaults);

/// Moves into a fresh temporary folder for the module's side outputs while
/// it lives, and removes it afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

}  // namespace bench
}  // namespace varnel
