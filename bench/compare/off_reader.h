#pragma once

#include <absl/strings/string_view.h>

#include "platform/mesh/surface/live_arrays.h"

namespace varnel {
namespace compare {

/// Reads an ASCII OFF file (header "OFF", optionally with the counts on the
/// same line; '#' comments; extra values after a vertex or face, such as
/// colours, ignored). Polygons of more than three corners are split into a
/// fan. Throws std::runtime_error naming the file and the problem.
MeshArrays read_off(absl::string_view filename);

}  // namespace compare
}  // namespace varnel
