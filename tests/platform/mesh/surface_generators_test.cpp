/*
 * Checks the generated surfaces against geometry known in advance. Closed shapes are tested for
 * triangle count, absence of borders and enclosed volume, where the sign of signed_volume also
 * reveals inward-facing triangles. The rounded box is checked vertex by vertex against its exact
 * shape, and the open sheet for its size, its border and its height range.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"

namespace varnel {
namespace {

// signed volume by the divergence theorem: positive for outward triangles
double signed_volume(const fixtures::Surface& surface) {
  // Each triangle adds the signed volume of the tetrahedron it spans with the origin, a . (b x d)
  // / 6. The surface has to be closed for the total to be its volume. Removed slots are not
  // skipped, so this is meant for surfaces without any.
  double volume = 0.;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    const auto& c = surface.polygon_vertices(t);
    const Vector<3> a(surface.point(c[0]));
    const Vector<3> b(surface.point(c[1]));
    const Vector<3> d(surface.point(c[2]));
    volume += a.dot(cross(b, d)) / 6.;
  }
  return volume;
}

TEST(SurfaceGenerators, ClosedOutwardSurfacesOfTheAnnouncedSize) {
  constexpr double pi = 3.14159265358979323846;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<fixtures::Surface>()> make;
    index_t nb_triangles;
    double volume;
    double tolerance;
  };
  const Case cases[] = {
      {"cube sphere", [] { return create_cube_sphere(16); }, 12 * 16 * 16,
       4. / 3. * pi, 0.02},
      // inner box, six face slabs, twelve quarter cylinders, eight corners
      {"rounded box", [] { return create_rounded_box(16, 0.25); }, 12 * 16 * 16,
       1.5 * 1.5 * 1.5 + 6 * 1.5 * 1.5 * 0.25 + 3 * pi * 0.25 * 0.25 * 1.5 +
           4. / 3. * pi * 0.25 * 0.25 * 0.25,
       0.02},
      {"torus", [] { return create_torus(40, 20, 1., 0.25); }, 2 * 40 * 20,
       2. * pi * pi * 1. * 0.25 * 0.25, 0.03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto surface = c.make();
    EXPECT_EQ(surface->nb_polygons(), c.nb_triangles);
    EXPECT_TRUE(fixtures::is_consistent(*surface));
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
      ASSERT_FALSE(surface->is_vertex_on_border(v)) << v;
    }
    const double volume = signed_volume(*surface);
    EXPECT_GT(volume, 0.);
    if (c.tolerance > 0.) {
      // Flat triangles only approximate the curved shapes, so the tolerance is a fraction of the
      // volume: for the sphere, 0.02 * 4.19 allows about 0.084.
      EXPECT_NEAR(volume, c.volume, c.tolerance * c.volume);
    }
  }
}

TEST(SurfaceGenerators, RoundedBoxHasFlatFacesAndRoundCorners) {
  const double radius = 0.25;
  const auto box = create_rounded_box(16, radius);
  index_t on_faces = 0;
  for (index_t v = 0; v < box->nb_vertices(); ++v) {
    const auto& p = box->point(v).values();
    // inside the inner box pushed out by the radius: on the surface exactly
    double outside2 = 0.;
    for (const double x : p) {
      // Only the part beyond the inner box counts. A vertex at (1, 0, 0) has excesses 0.25, 0 and
      // 0, hence distance 0.25; in the middle of a rounded corner each axis has about 0.144, which
      // again gives 0.25.
      const double excess = std::fabs(x) - (1. - radius);
      outside2 += excess > 0. ? excess * excess : 0.;
    }
    EXPECT_NEAR(std::sqrt(outside2), radius, 1e-12);
    on_faces += std::fabs(std::fabs(p[0]) - 1.) < 1e-12 ||
                        std::fabs(std::fabs(p[1]) - 1.) < 1e-12 ||
                        std::fabs(std::fabs(p[2]) - 1.) < 1e-12
                    ? 1
                    : 0;
  }
  EXPECT_GT(on_faces, box->nb_vertices() / 4);
}

TEST(SurfaceGenerators, NoisySheetIsAnOpenGridWithinItsAmplitude) {
  const auto sheet = create_noisy_sheet(10, 6, 0.01, 3);
  EXPECT_EQ(sheet->nb_vertices(), 11u * 7u);
  EXPECT_EQ(sheet->nb_polygons(), 2u * 10u * 6u);
  EXPECT_TRUE(fixtures::is_consistent(*sheet));
  EXPECT_TRUE(sheet->is_vertex_on_border(0));
  for (index_t v = 0; v < sheet->nb_vertices(); ++v) {
    EXPECT_LE(std::fabs(sheet->point(v).value(2)), 0.05 + 0.01);
  }
  // A grid with no cells in one direction is refused.
  EXPECT_THROW(create_noisy_sheet(0, 3, 0., 1), TarnicException);
}

}  // namespace
}  // namespace varnel
