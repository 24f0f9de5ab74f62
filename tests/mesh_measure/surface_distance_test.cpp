#include "surface_distance.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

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

MeshSnapshot snapshot_of(const std::vector<Coordinates>& points,
                         const std::vector<std::array<index_t, 3>>& triangles) {
  std::vector<Point<3>> corners;
  for (const Coordinates& p : points) {
    corners.push_back(Point<3>{p});
  }
  return take_snapshot(*fixtures::make_surface(corners, triangles));
}

// the result is the input, each vertex its own source
MeshSnapshot as_result(MeshSnapshot mesh) {
  mesh.input_vertices.resize(mesh.points.size());
  std::iota(mesh.input_vertices.begin(), mesh.input_vertices.end(), 0);
  return mesh;
}

// two unit boxes, b = [1, 2] x [0, 1] x [0, 1] first and a = [0, 1]^3
// after, facing out; `welded`: they share the four corners where they
// touch, and b's triangles there are a's turned over
struct TwoBoxes {
  std::vector<Coordinates> points;
  std::vector<std::array<index_t, 3>> triangles;
  // a's two triangles on x = 1, facing +x
  std::vector<index_t> a_contact;
};

TwoBoxes two_boxes(bool welded) {
  TwoBoxes boxes;
  // corners of [x0, x0 + 1] x [0, 1]^2, corner i at bits (x, y, z) of i
  const auto box_corners = [&](double x0) {
    const auto first = index_t(boxes.points.size());
    for (int i = 0; i < 8; ++i) {
      boxes.points.push_back(
          {x0 + (i & 1), double(i >> 1 & 1), double(i >> 2 & 1)});
    }
    std::array<index_t, 8> corner;
    std::iota(corner.begin(), corner.end(), first);
    return corner;
  };
  // each face as two triangles, from the quad (p, q, r, s) counterclockwise
  // seen from outside
  const auto faces = [&](const std::array<index_t, 8>& c, bool skip_low_x,
                         bool record_high_x) {
    const index_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (int f = 0; f < 6; ++f) {
      const auto& q = quads[f];
      if (f == 0 && skip_low_x) {
        continue;
      }
      if (f == 1 && record_high_x) {
        boxes.a_contact = {index_t(boxes.triangles.size()),
                           index_t(boxes.triangles.size() + 1)};
      }
      boxes.triangles.push_back({c[q[0]], c[q[1]], c[q[2]]});
      boxes.triangles.push_back({c[q[0]], c[q[2]], c[q[3]]});
    }
  };
  std::array<index_t, 8> b = box_corners(1);
  const std::array<index_t, 8> a = box_corners(0);
  if (welded) {
    // b's corners at x = 1 are a's, and b's face there is a's turned over
    for (const int i : {0, 2, 4, 6}) {
      b[i] = a[i + 1];
    }
    faces(b, true, false);
    boxes.triangles.push_back({a[1], a[7], a[3]});
    boxes.triangles.push_back({a[1], a[5], a[7]});
  } else {
    faces(b, false, false);
  }
  faces(a, false, true);
  return boxes;
}

TEST(CountFlippedTriangles, ATriangleIsComparedWithinItsOwnPart) {
  struct Case {
    std::string name;
    std::function<void(MeshSnapshot& input, MeshSnapshot& result)> make;
    // the result knowing its input vertices, and not
    std::size_t flipped;
    std::size_t flipped_anywhere;
  };
  const auto boxes = [](bool welded, bool turn_one) {
    return [=](MeshSnapshot& input, MeshSnapshot& result) {
      TwoBoxes made = two_boxes(welded);
      input = snapshot_of(made.points, made.triangles);
      if (turn_one) {
        auto& t = made.triangles[made.a_contact[0]];
        std::swap(t[1], t[2]);
      }
      result = as_result(snapshot_of(made.points, made.triangles));
    };
  };
  const Case cases[] = {
      // a's face on x = 1 lies on b's, which faces the other way and comes
      // first among equally close triangles
      {"boxes touching, unchanged", boxes(false, false), 0, 2},
      {"boxes welded where they touch, unchanged", boxes(true, false), 0, 2},
      // the turned triangle faces as b does, but against its own box;
      // compared anywhere, it passes for b's and its unturned neighbour
      // counts instead
      {"boxes touching, one of a's triangles there turned over",
       boxes(false, true), 1, 1},
      {"a sphere with one triangle turned over",
       [](MeshSnapshot& input, MeshSnapshot& result) {
         input = take_snapshot(*create_cube_sphere(4));
         auto triangles = input.triangles;
         std::swap(triangles[0][1], triangles[0][2]);
         result = as_result(snapshot_of(input.points, triangles));
       },
       1, 1},
      // a coarse triangle over the outside of a bowl with walls 0.1 thick
      // runs inside it, nearer its inner side, which faces the other way
      {"a chord over a thin wall",
       [](MeshSnapshot& input, MeshSnapshot& result) {
         input = take_snapshot(*fixtures::thick_bowl());
         // outer cap, ring 3 of 6 (45 degrees from the pole), 8 around
         const index_t corners[] = {1 + 2 * 8 + 5, 1 + 2 * 8 + 3, 1 + 2 * 8};
         std::vector<Coordinates> points;
         for (const index_t v : corners) {
           points.push_back(input.points[v]);
         }
         result = snapshot_of(points, {{0, 1, 2}});
         result.input_vertices.assign(std::begin(corners), std::end(corners));
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSnapshot input, result;
    c.make(input, result);
    const ClosestTriangles reference(input);
    EXPECT_EQ(count_flipped_triangles(result, reference), c.flipped);
    result.input_vertices.clear();
    EXPECT_EQ(count_flipped_triangles(result, reference), c.flipped_anywhere);
  }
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
