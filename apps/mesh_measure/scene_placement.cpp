/*
 * Turns a snapshot whose vertices belong to separate scene meshes into one where each instance has
 * its own transformed copy. The constructor ranks the vertices within their mesh and records where
 * each instance begins in the placed input. `place` then takes either the input snapshot or a
 * result built from it: it groups vertices and triangles by mesh, checks the total size, and emits
 * them instance by instance. Both steps follow the same instance order, which lets a placed result
 * name vertices of the placed input.
 */
#include "scene_placement.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/mesh/basic/tarnic_exception.h"
#include "vector3.h"

namespace varnel {
namespace measure {
namespace {

V3 cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The transform is three rows of four, so a column's entries lie 4 apart; entries 3, 7 and 11 are
// the translation.
V3 column(const AffineTransform& m, int c) {
  return {m[c], m[4 + c], m[8 + c]};
}

V3 apply(const AffineTransform& m, const Coordinates& p) {
  return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3],
          m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
          m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

// what the linear part does to a triangle's normal: (A u) x (A v) is
// cofactor(A) (u x v), and the cofactor's columns are those of A crossed
struct NormalMap {
  V3 columns[3];
  bool mirrors;

  explicit NormalMap(const AffineTransform& m) {
    const V3 a0 = column(m, 0), a1 = column(m, 1), a2 = column(m, 2);
    columns[0] = cross(a1, a2);
    columns[1] = cross(a2, a0);
    columns[2] = cross(a0, a1);
    // Needs columns[0] first, as the determinant is a0 . (a1 x a2). Scaling x by -1 gives a0 =
    // (-1, 0, 0) and columns[0] = (1, 0, 0), hence -1: mirrored.
    mirrors = dot(a0, columns[0]) < 0;  // the determinant
  }

  // the unit normal of the placed triangle, its corners turned when the
  // map mirrors; NaN where the triangle had none or the map flattens it
  Coordinates operator()(const Coordinates& n) const {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    V3 placed = columns[0] * n[0] + columns[1] * n[1] + columns[2] * n[2];
    const double length = std::sqrt(dot(placed, placed));
    // The negated comparison also catches a NaN length, which a plain `length <= 0` would let
    // through.
    if (!(length > 0) || !std::isfinite(length)) {
      return {kNone, kNone, kNone};
    }
    // Under a scale of -1 in x, the normal (0, 0, 1) maps to (0, 0, -1); the sign restores (0, 0,
    // 1), in agreement with the corners swapped in `place`.
    placed = placed * ((mirrors ? -1. : 1.) / length);
    return to_coordinates(placed);
  }
};

}  // namespace

ScenePlacement::ScenePlacement(std::vector<index_t> vertex_meshes,
                               std::vector<MeshInstance> instances)
    : vertex_meshes_(std::move(vertex_meshes)),
      instances_(std::move(instances)),
      rank_(vertex_meshes_.size(), NO_ID) {
  std::vector<index_t> nb_vertices_of;
  for (std::size_t v = 0; v < vertex_meshes_.size(); ++v) {
    const index_t m = vertex_meshes_[v];
    if (m != NO_ID) {
      nb_vertices_of.resize(
          std::max<std::size_t>(nb_vertices_of.size(), m + 1));
      // Ranks count up separately per mesh: vertex meshes 0, 1, 0 give ranks 0, 0, 1. A vertex
      // without a mesh keeps NO_ID.
      rank_[v] = nb_vertices_of[m]++;
    }
  }
  std::size_t begin = 0;
  for (const MeshInstance& instance : instances_) {
    instance_begin_.push_back(begin);
    // These are counts of the input's vertices: two instances of a 3-vertex mesh begin at 0 and 3.
    // An instance of a mesh without vertices takes no room.
    begin += instance.mesh < nb_vertices_of.size()
                 ? nb_vertices_of[instance.mesh]
                 : 0;
  }
}

MeshSnapshot ScenePlacement::place(const MeshSnapshot& mesh) const {
  const bool result = !mesh.input_vertices.empty();
  // An input snapshot is looked up by its own vertex index, so the sizes must match; a result goes
  // through `input_vertices` and may differ in size.
  tarnic_check(result || mesh.points.size() == vertex_meshes_.size(),
               "[ScenePlacement::place] ", mesh.points.size(), " vertices for ",
               vertex_meshes_.size(), " vertex meshes");
  const auto mesh_of = [&](index_t v) {
    if (!result) {
      return vertex_meshes_[v];
    }
    const index_t source = mesh.input_vertices[v];
    // A source outside the input gives NO_ID, which leaves the vertex out of every instance and
    // keeps the later `rank_` lookup in range.
    return source < vertex_meshes_.size() ? vertex_meshes_[source] : NO_ID;
  };

  // each mesh's vertices, each vertex's place among them, each mesh's
  // triangles
  std::vector<std::vector<index_t>> vertices_of;
  std::vector<index_t> local(mesh.points.size(), NO_ID);
  std::vector<index_t> meshes(mesh.points.size());
  for (std::size_t v = 0; v < mesh.points.size(); ++v) {
    const index_t m = meshes[v] = mesh_of(index_t(v));
    if (m != NO_ID) {
      vertices_of.resize(std::max<std::size_t>(vertices_of.size(), m + 1));
      local[v] = index_t(vertices_of[m].size());
      vertices_of[m].push_back(index_t(v));
    }
  }
  std::vector<std::vector<index_t>> triangles_of(vertices_of.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& c = mesh.triangles[t];
    const index_t m = meshes[c[0]];
    // a triangle's corners are all of one mesh
    if (m != NO_ID && meshes[c[1]] == m && meshes[c[2]] == m) {
      triangles_of[m].push_back(index_t(t));
    }
  }

  // Instances multiply the size, so the totals are summed in 64 bits and checked before anything
  // is reserved or narrowed to index_t.
  std::uint64_t nb_points = 0, nb_triangles = 0;
  for (const MeshInstance& instance : instances_) {
    if (instance.mesh < vertices_of.size()) {
      nb_points += vertices_of[instance.mesh].size();
      nb_triangles += triangles_of[instance.mesh].size();
    }
  }
  tarnic_check(nb_points < NO_ID && 3 * nb_triangles < NO_ID,
               "[ScenePlacement::place] too large once placed: ", nb_points,
               " vertices, ", nb_triangles, " triangles");

  MeshSnapshot placed;
  placed.points.reserve(nb_points);
  placed.triangles.reserve(nb_triangles);
  placed.normals.reserve(nb_triangles);
  if (result) {
    placed.input_vertices.reserve(nb_points);
  }
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    const MeshInstance& instance = instances_[i];
    if (instance.mesh >= vertices_of.size()) {
      continue;
    }
    // Shifts mesh-local indices past the points already placed: local 2 with base 10 becomes 12.
    const auto base = index_t(placed.points.size());
    for (const index_t v : vertices_of[instance.mesh]) {
      placed.points.push_back(
          to_coordinates(apply(instance.transform, mesh.points[v])));
      if (result) {
        const index_t source = mesh.input_vertices[v];
        // Uses the input's layout, not `base`, since a result can have fewer vertices: rank 1 in
        // an instance beginning at 3 names vertex 4 of the placed input.
        placed.input_vertices.push_back(
            index_t(instance_begin_[i] + rank_[source]));
      }
    }
    const NormalMap normal_map(instance.transform);
    for (const index_t t : triangles_of[instance.mesh]) {
      const auto& c = mesh.triangles[t];
      const index_t a = base + local[c[0]], b = base + local[c[1]],
                    d = base + local[c[2]];
      placed.triangles.push_back(normal_map.mirrors
                                     ? std::array<index_t, 3>{a, d, b}
                                     : std::array<index_t, 3>{a, b, d});
      placed.normals.push_back(normal_map(mesh.normals[t]));
    }
  }
  return placed;
}

}  // namespace measure
}  // namespace varnel
