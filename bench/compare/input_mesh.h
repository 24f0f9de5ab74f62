#pragma once

#include <string>

#include <absl/strings/string_view.h>

#include "platform/mesh/surface/live_arrays.h"

namespace varnel {
namespace compare {

struct InputMesh {
  std::string name;
  MeshArrays mesh;
};

/// The mesh a command-line word names:
///   sphere:RESOLUTION          cube sphere, 12·RESOLUTION² triangles
///   box:RESOLUTION[:RADIUS]    rounded box (radius 0.25 by default)
///   torus:AROUND:ACROSS        torus of radii 1 and 0.3
///   sheet:N[:NOISE]            open noisy sheet of N × N squares (noise
///                              0.224 / N by default)
///   off:PATH[:TRIANGLES]       OFF file, subdivided at midpoints to about
///                              TRIANGLES triangles
/// Throws std::runtime_error on a word it cannot read.
InputMesh make_input_mesh(absl::string_view word);

}  // namespace compare
}  // namespace varnel
