#include "surface_distance.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/surface_generators.h"

namespace varnel {
namespace measure {
namespace {

// `surface` with every point moved by `offset`
MeshSnapshot moved(const TriangulatedSurface<3>& surface,
                   const Coordinates& offset) {
  MeshSnapshot mesh = take_snapshot(surface);
  for (Coordinates& p : mesh.points) {
    for (int a = 0; a < 3; ++a) {
      p[a] += offset[a];
    }
  }
  return mesh;
}

TEST(MeasureDeviation, PlaneAgainstTheSamePlaneLifted) {
  // every sample of either grid is straight above or below the other one
  const double lift = 0.125;
  const auto grid = fixtures::grid(8, 5, 0.5);
  const MeshSnapshot input = take_snapshot(*grid);
  const MeshSnapshot result = moved(*grid, {0, 0, lift});
  const SurfaceDeviation found = measure_deviation(input, result, {5000});
  for (const OneSidedDistance& side :
       {found.input_to_result, found.result_to_input}) {
    EXPECT_NEAR(side.max, lift, 1e-15);
    EXPECT_NEAR(side.mean, lift, 1e-15);
    EXPECT_EQ(side.nb_samples, input.points.size() + 5000);
  }
  EXPECT_NEAR(found.hausdorff(), lift, 1e-15);
  EXPECT_NEAR(found.mean(), lift, 1e-15);
  EXPECT_DOUBLE_EQ(found.diagonal, std::hypot(4., 2.5));
  EXPECT_NEAR(found.relative(found.hausdorff()), lift / std::hypot(4., 2.5),
              1e-15);
  ASSERT_EQ(found.input_vertex_distances.size(), input.points.size());
  for (const float d : found.input_vertex_distances) {
    EXPECT_FLOAT_EQ(d, float(lift));
  }
  EXPECT_EQ(found.nb_flipped, 0u);
}

TEST(MeasureDeviation, UnitSphereAgainstTheInscribedOctahedron) {
  // the sphere's farthest points from the octahedron are the cube corner
  // directions, 1 - 1/sqrt(3) from the face x + y + z = 1; the cube sphere
  // has a vertex on each
  const MeshSnapshot sphere = take_snapshot(*create_cube_sphere(24));
  const MeshSnapshot octahedron = take_snapshot(*fixtures::octahedron());
  const SurfaceDeviation found = measure_deviation(sphere, octahedron, {20000});
  const double gap = 1 - 1 / std::sqrt(3.);
  EXPECT_NEAR(found.input_to_result.max, gap, 1e-12);
  // the octahedron's face centres are the other way's farthest points, a
  // little nearer to the sphere's chords than to the sphere
  EXPECT_LT(found.result_to_input.max, gap);
  EXPECT_GT(found.result_to_input.max, gap - 0.01);
  EXPECT_NEAR(found.hausdorff(), gap, 1e-12);
  EXPECT_GT(found.input_to_result.mean, 0.1);
  EXPECT_LT(found.input_to_result.mean, gap);
  EXPECT_DOUBLE_EQ(found.diagonal, 2 * std::sqrt(3.));
  EXPECT_EQ(found.nb_flipped, 0u);
}

TEST(MeasureDeviation, SameFiguresOnEveryRunAndThreadCount) {
  // big enough for many chunks on every thread
  const MeshSnapshot input =
      take_snapshot(*create_noisy_sheet(160, 160, 0.02, 1));
  const MeshSnapshot result =
      take_snapshot(*create_noisy_sheet(30, 20, 0.03, 2));
  const SurfaceDeviation first = measure_deviation(input, result, {100000, 1});
  for (const unsigned nb_threads : {0u, 3u, 16u}) {
    SCOPED_TRACE(nb_threads);
    const SurfaceDeviation again =
        measure_deviation(input, result, {100000, nb_threads});
    EXPECT_EQ(again.input_to_result.max, first.input_to_result.max);
    EXPECT_EQ(again.input_to_result.mean, first.input_to_result.mean);
    EXPECT_EQ(again.result_to_input.max, first.result_to_input.max);
    EXPECT_EQ(again.result_to_input.mean, first.result_to_input.mean);
    EXPECT_EQ(again.nb_flipped, first.nb_flipped);
    EXPECT_EQ(again.input_vertex_distances, first.input_vertex_distances);
  }
  EXPECT_GT(first.hausdorff(), 0.);
}

TEST(MeasureDeviation, EmptySides) {
  const MeshSnapshot grid = take_snapshot(*fixtures::grid(2, 2));
  const MeshSnapshot empty;
  const SurfaceDeviation to_nothing = measure_deviation(grid, empty, {10});
  EXPECT_EQ(to_nothing.hausdorff(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(to_nothing.result_to_input.nb_samples, 0u);
  EXPECT_EQ(to_nothing.result_to_input.max, 0.);
  const SurfaceDeviation from_nothing = measure_deviation(empty, grid, {10});
  EXPECT_EQ(from_nothing.diagonal, 0.);
  EXPECT_EQ(from_nothing.relative(1.), 0.);
}

TEST(ClosestTriangles, FarAndHugeCoordinatesStayExact) {
  // the hierarchy holds floats; the answers must not
  for (const double scale : {1e-30, 1., 1e30}) {
    SCOPED_TRACE(scale);
    MeshSnapshot mesh = take_snapshot(*fixtures::grid(50, 50, 1.));
    for (Coordinates& p : mesh.points) {
      for (double& c : p) {
        c = c * scale + 1e3 * scale;
      }
    }
    const ClosestTriangles triangles(mesh);
    const auto hit = triangles.closest(
        {(1e3 + 20.25) * scale, (1e3 + 30.75) * scale, (1e3 + 2) * scale});
    EXPECT_NEAR(hit.distance / scale, 2., 1e-9);
    const auto far =
        triangles.closest({(1e3 - 1e6) * scale, 1e3 * scale, 1e3 * scale});
    EXPECT_NEAR(far.distance / scale, 1e6, 1e-3);
    EXPECT_EQ(far.triangle, 0u);  // the tie at the corner goes to the first
  }
}

}  // namespace
}  // namespace measure
}  // namespace varnel
