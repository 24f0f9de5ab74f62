#pragma once

#include <cstdint>
#include <memory>

#include "platform/mesh/surface/surface_export.h"
#include "platform/mesh/surface/triangulated_surface.h"

namespace varnel {

/// Closed unit sphere made from a cube whose faces are split into
/// `resolution` × `resolution` squares (two triangles each) and projected
/// outwards: 12·resolution² triangles, outward orientation, no poles.
TARNIC_MESH_API std::unique_ptr<TriangulatedSurface<3>> create_cube_sphere(
    index_t resolution);

/// Closed box [-1, 1]³ with edges and corners rounded to `radius` (flat
/// faces, cylindrical edges, spherical corners), from a cube grid of
/// `resolution` × `resolution` squares per face: 12·resolution² triangles,
/// outward orientation.
TARNIC_MESH_API std::unique_ptr<TriangulatedSurface<3>> create_rounded_box(
    index_t resolution, double radius);

/// Closed torus around the z axis with radii `major` and `minor`, on a
/// `nb_around` × `nb_across` grid of squares: 2·nb_around·nb_across
/// triangles, outward orientation.
TARNIC_MESH_API std::unique_ptr<TriangulatedSurface<3>> create_torus(
    index_t nb_around, index_t nb_across, double major, double minor);

/// Open height field over [0, 1]²: `nb_x` × `nb_y` squares, gentle waves
/// plus uniform noise of amplitude `noise` (deterministic for a seed).
TARNIC_MESH_API std::unique_ptr<TriangulatedSurface<3>> create_noisy_sheet(
    index_t nb_x, index_t nb_y, double noise, std::uint32_t seed);

}  // namespace varnel
