#pragma once

#include <memory>

#include <absl/strings/string_view.h>

#include "platform/mesh/surface/surface_export.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

/// Writes the live vertices and triangles of the surface to the file in the
/// native binary format (extension ".tn_tsf3d", layout in
/// docs/native-format.md), renumbered in order: removed elements are
/// skipped. The data goes to a temporary file beside the target, which is
/// renamed onto it at the end, so the target is either the old file or the
/// complete new one. Coordinates are written as they are, NaN and
/// infinities included. Throws TarnicException naming the file and the
/// reason when it cannot write. On Windows a target that is open (another
/// process reading it, say) cannot be replaced: the save then fails with
/// "Permission denied" and the old file stays, where Linux replaces it.
TARNIC_MESH_API void save_triangulated_surface(
    const TriangulatedSurface<3>& surface, absl::string_view filename);

/// Reads a surface written by save_triangulated_surface. Everything is
/// checked before use (header, sizes, indices); a bad file throws
/// TarnicException naming the file and the problem. Coordinates come back
/// as they were written, non-finite ones included.
TARNIC_MESH_API std::unique_ptr<TriangulatedSurface<3>>
load_triangulated_surface(absl::string_view filename);

}  // namespace varnel
