#pragma once

#include <array>
#include <memory>
#include <string>

#include <absl/strings/string_view.h>

#include "platform/mesh/surface/live_arrays.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {
namespace bench {

/// The mesh a command-line word names, read and checked but not made yet:
///   sphere:RESOLUTION          cube sphere, 12·RESOLUTION² triangles
///   box:RESOLUTION[:RADIUS]    rounded box (radius 0.25 by default)
///   torus:AROUND:ACROSS        torus of radii 1 and 0.3
///   sheet:N[:NOISE]            open noisy sheet of N × N squares (noise
///                              0.224 / N by default)
///   shells:RESOLUTION          two nested cube spheres of radii 4 and
///                              3.995, the inner one facing in: 24·RESOLUTION²
///                              triangles 5 mm from a shell they must not
///                              cross
///   off:PATH[:TRIANGLES]       OFF file, subdivided at midpoints to about
///                              TRIANGLES triangles
/// Any of them may end in @X,Y,Z: the mesh moved by (X, Y, Z), as survey
/// and scan data lie far from the origin.
struct InputRecipe {
  enum class Kind { sphere, box, torus, sheet, shells, off };
  Kind kind = Kind::sphere;
  /// Resolution, squares or steps around.
  index_t n = 0;
  /// Steps across a torus.
  index_t m = 0;
  /// Radius of a box, noise of a sheet.
  double parameter = 0;
  /// An OFF file, and the triangle count it is subdivided towards (0: none).
  std::string path;
  index_t nb_triangles = 0;
  /// Added to every point.
  std::array<double, 3> offset{{0., 0., 0.}};
  /// For tables: "cube sphere 289", ..., a file's stem.
  std::string name;
};

/// Throws std::runtime_error on a word it cannot read.
InputRecipe parse_input(absl::string_view word);

/// The generator's surface for every kind but off; throws std::runtime_error
/// for an OFF file.
std::unique_ptr<TriangulatedSurface<3>> make_generated_surface(
    const InputRecipe& recipe);

struct InputMesh {
  std::string name;
  MeshArrays mesh;
};

/// The word's mesh as arrays: the live arrays of the generated surface, or
/// the file's vertices in its order and its polygons cut as fans, read by
/// the host's file layer. Its name says " xK" for a file subdivided into K
/// times its triangles. Throws std::runtime_error on a word it cannot read
/// and a file it cannot load.
InputMesh make_input_mesh(absl::string_view word);

}  // namespace bench
}  // namespace varnel
