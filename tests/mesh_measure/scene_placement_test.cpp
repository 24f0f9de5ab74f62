/*
 * Expands a scene, a list of mesh instances with a transform for each, into one snapshot and
 * checks where the points, corners, normals and input vertices end up. The tests share one input
 * of ten vertices, whose meshes kVertexMeshes names, and three transforms. A scene is built from
 * those mesh numbers and the instances, then places a snapshot: the whole input, or a result that
 * has lost and renumbered vertices. Expected points are written by hand, while cross_of recomputes
 * normals from the placed corners.
 */
#include "scene_placement.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"

namespace varnel {
namespace measure {
namespace {

// mesh 0: the tetrahedron (0,0,0) (1,0,0) (0,1,0) (0,0,1), facing out;
// mesh 1: one triangle; mesh 2: one triangle that no instance places
MeshSnapshot three_meshes() {
  auto surface = fixtures::tetrahedron();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const double z : {5., 7.}) {
    // Read before the new vertices exist, so the triangle joins the three made next: 4, 5, 6 for z
    // = 5 and 7, 8, 9 for z = 7.
    const index_t first = surface->nb_vertices();
    builder->create_vertex(Point<3>{{0, 0, z}});
    builder->create_vertex(Point<3>{{2, 0, z}});
    builder->create_vertex(Point<3>{{0, 1, z}});
    builder->create_triangle({{first, first + 1, first + 2}});
  }
  return take_snapshot(*surface);
}

// Entry v is the mesh of input vertex v, so it must follow the creation order in three_meshes:
// four vertices, then three, then three.
const std::vector<index_t> kVertexMeshes = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};

// x + 10, then mirrored in x; a quarter turn about z
constexpr AffineTransform kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// Rows of four with the shift last: x' = -x - 10 takes (1, 0, 0) to (-11, 0, 0). The determinant
// is -1, so triangles would face inwards if their corners kept their order.
constexpr AffineTransform kMirrored = {-1, 0, 0, -10, 0, 1, 0, 0, 0, 0, 1, 0};
constexpr AffineTransform kTurned = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

// The unit normal by the right-hand rule over the corner order, so swapping two corners negates
// it. A triangle without area would give NaN.
Coordinates cross_of(const MeshSnapshot& mesh, index_t t) {
  const auto& c = mesh.triangles[t];
  const auto& a = mesh.points[c[0]];
  const auto& b = mesh.points[c[1]];
  const auto& d = mesh.points[c[2]];
  const Coordinates u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const Coordinates v{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  const Coordinates n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                      u[0] * v[1] - u[1] * v[0]};
  const double length = std::hypot(n[0], n[1], n[2]);
  return {n[0] / length, n[1] / length, n[2] / length};
}

TEST(ScenePlacement, EveryInstanceInItsPlaceFacingOut) {
  const MeshSnapshot input = three_meshes();
  const ScenePlacement scene(kVertexMeshes,
                             {{0, kIdentity}, {0, kMirrored}, {1, kTurned}});
  const MeshSnapshot placed = scene.place(input);
  ASSERT_EQ(placed.points.size(), 4u + 4u + 3u);
  ASSERT_EQ(placed.triangles.size(), 4u + 4u + 1u);
  ASSERT_EQ(placed.normals.size(), placed.triangles.size());
  EXPECT_TRUE(placed.input_vertices.empty());
  const std::vector<Coordinates> points = {
      {0, 0, 0},   {1, 0, 0},   {0, 1, 0},   {0, 0, 1},  // as they were
      {-10, 0, 0}, {-11, 0, 0}, {-10, 1, 0}, {-10, 0, 1},
      {0, 0, 5},   {0, 2, 5},   {-1, 0, 5}};
  EXPECT_EQ(placed.points, points);
  for (index_t t = 0; t < 4; ++t) {
    EXPECT_EQ(placed.triangles[t], input.triangles[t]);
    // mirrored: the corners turned the other way
    const auto& c = input.triangles[t];
    EXPECT_EQ(placed.triangles[4 + t],
              (std::array<index_t, 3>{c[0] + 4, c[2] + 4, c[1] + 4}));
  }
  EXPECT_EQ(placed.triangles[8], (std::array<index_t, 3>{8, 9, 10}));
  const Coordinates centres[] = {{0.25, 0.25, 0.25}, {-10.25, 0.25, 0.25}};
  for (index_t t = 0; t < placed.triangles.size(); ++t) {
    SCOPED_TRACE(t);
    const Coordinates n = cross_of(placed, t);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(placed.normals[t][a], n[a], 1e-15);
    }
    // Triangles 0 to 7 are the two tetrahedron copies, which have an inside to face away from; t /
    // 4 picks the centre of the copy.
    if (t < 8) {
      const auto& p = placed.points[placed.triangles[t][0]];
      const auto& centre = centres[t / 4];
      EXPECT_GT(n[0] * (p[0] - centre[0]) + n[1] * (p[1] - centre[1]) +
                    n[2] * (p[2] - centre[2]),
                0.);
    }
  }
}

TEST(ScenePlacement, AResultFollowsItsInputVertices) {
  const MeshSnapshot input = three_meshes();
  const ScenePlacement scene(kVertexMeshes,
                             {{1, kTurned}, {0, kMirrored}, {0, kIdentity}});
  const MeshSnapshot placed_input = scene.place(input);
  // the result numbers its vertices the other way round, and lost the
  // tetrahedron's vertex 3 and the unplaced triangle
  MeshSnapshot result;
  // Result vertex 0 is input vertex 6, of mesh 1. Looked up by its own number it would count as
  // mesh 0, so the mesh has to be found through input_vertices.
  const index_t order[] = {6, 5, 4, 2, 1, 0};
  for (const index_t v : order) {
    result.points.push_back(input.points[v]);
    result.input_vertices.push_back(v);
  }
  result.triangles = {{5, 3, 4}, {2, 1, 0}};
  result.normals = {{0, 0, -1}, {0, 0, 1}};
  const MeshSnapshot placed = scene.place(result);
  ASSERT_EQ(placed.points.size(), 3u + 3u + 3u);
  ASSERT_EQ(placed.triangles.size(), 3u);
  ASSERT_EQ(placed.input_vertices.size(), placed.points.size());
  for (std::size_t v = 0; v < placed.points.size(); ++v) {
    SCOPED_TRACE(v);
    ASSERT_LT(placed.input_vertices[v], placed_input.points.size());
    EXPECT_EQ(placed_input.points[placed.input_vertices[v]], placed.points[v]);
  }
  // mesh 1 turned, the tetrahedron's base mirrored, then as it was
  EXPECT_EQ(placed.normals[0], (Coordinates{0, 0, 1}));
  EXPECT_EQ(placed.normals[1], (Coordinates{0, 0, -1}));
  EXPECT_EQ(placed.normals[2], (Coordinates{0, 0, -1}));
  EXPECT_EQ(placed.points[placed.triangles[1][0]], (Coordinates{-10, 0, 0}));
}

TEST(ScenePlacement, NoInstanceNothingPlaced) {
  const MeshSnapshot placed =
      ScenePlacement(kVertexMeshes, {}).place(three_meshes());
  EXPECT_TRUE(placed.points.empty());
  EXPECT_TRUE(placed.triangles.empty());
}

TEST(ScenePlacement, AnInputThatDoesNotFitIsRefused) {
  MeshSnapshot input = three_meshes();
  // Leaves 9 points for 10 mesh numbers. The lost vertex belongs to mesh 2, which this scene does
  // not place, yet the input is still refused.
  input.points.pop_back();
  EXPECT_THROW(ScenePlacement(kVertexMeshes, {{0, kIdentity}}).place(input),
               TarnicException);
}

}  // namespace
}  // namespace measure
}  // namespace varnel
