#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace bench {

/// A generated input named on the command line: a cube-sphere resolution N
/// (12·N² triangles) or "sheet:N", a noisy N × N sheet of noise 0.224 / N,
/// as in bench/compare.
struct SurfaceSpec {
  bool sheet;
  index_t n;

  std::string name() const;
  std::unique_ptr<TriangulatedSurface<3>> make() const;
};

/// The inputs named by argv[1..], or `defaults` (resolutions) when none.
std::vector<SurfaceSpec> parse_surfaces(int argc, char** argv,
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
