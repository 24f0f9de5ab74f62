/*
 * Counts the edges, components, boundary loops and defects of a triangle mesh, using sorted
 * triangle sides and disjoint sets. One template serves both the live surface and a plain
 * snapshot, which an adapter makes look like a surface. Sides are grouped into edges first; edges
 * with two triangles then join corners into sectors, and sectors are counted per vertex before
 * border edges merge them further into loops. That order matters, because both counts read the
 * same sets. Component numbering per vertex is a separate, smaller pass over a snapshot.
 */
#include "surface_topology.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "disjoint_sets.h"
#include "platform/mesh/basic/tarnic_exception.h"

namespace varnel {
namespace measure {
// A closed torus has one component, characteristic 0 and no loop: (2 - 0 - 0) / 2 = 1. On a
// non-manifold mesh the numerator may be odd, and the division then truncates.
long TopologySummary::genus() const {
  return (2 * long(nb_components) - euler_characteristic -
          long(nb_boundary_loops)) /
         2;
}

bool TopologySummary::is_manifold() const {
  return nb_non_manifold_edges == 0 && nb_non_manifold_vertices == 0;
}

namespace {

// the live triangles of a snapshot, as the surface offers its own
struct SnapshotTriangles {
  // Held by reference, so the snapshot must outlive this adapter.
  const MeshSnapshot& mesh;

  index_t nb_vertices() const { return index_t(mesh.points.size()); }
  index_t nb_polygons() const { return index_t(mesh.triangles.size()); }
  bool is_vertex_removed(index_t) const { return false; }
  bool is_polygon_removed(index_t) const { return false; }
  const std::array<index_t, 3>& polygon_vertices(index_t t) const {
    return mesh.triangles[t];
  }
};

// Removed triangles are skipped but keep their ids, so corner ids span all nb_polygons.
template <typename Surface>
TopologySummary summarize(const Surface& surface) {
  const index_t nb_vertices = surface.nb_vertices();
  const index_t nb_polygons = surface.nb_polygons();
  // Corner ids must stay below NO_ID; the product is taken in 64 bits so that it cannot wrap
  // before the test.
  tarnic_check(std::uint64_t(nb_polygons) * 3 < NO_ID,
               "[summarize_topology] too many triangles: ", nb_polygons);
  TopologySummary summary;
  // a corner is 3 * triangle + local index; side i runs from corner i to
  // corner i + 1
  const auto corner_vertex = [&](index_t corner) {
    return surface.polygon_vertices(corner / 3)[corner % 3];
  };
  // Wraps within the triangle: 3, 4, 5, then 3 again.
  const auto next_corner = [](index_t corner) {
    return corner - corner % 3 + (corner % 3 + 1) % 3;
  };

  // sides bucketed by their smaller end, then sorted by the other end
  struct Side {
    index_t other;
    index_t corner;
    bool operator<(const Side& r) const {
      return other != r.other ? other < r.other : corner < r.corner;
    }
  };
  std::vector<index_t> offsets(std::size_t(nb_vertices) + 1, 0);
  std::vector<std::uint8_t> used(nb_vertices, 0);
  for (index_t t = 0; t < nb_polygons; ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    ++summary.nb_triangles;
    const auto& v = surface.polygon_vertices(t);
    for (int i = 0; i < 3; ++i) {
      used[v[i]] = 1;
      // Counted one slot late, so that the running sum turns counts into bucket starts: counts 2,
      // 1, 0 give offsets 0, 2, 3, 3.
      ++offsets[std::min(v[i], v[(i + 1) % 3]) + 1];
    }
  }
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  std::vector<Side> sides(offsets.back());
  {
    // A separate write cursor per bucket leaves offsets intact for the reading pass below.
    std::vector<index_t> fill(offsets.begin(), offsets.end() - 1);
    for (index_t t = 0; t < nb_polygons; ++t) {
      if (surface.is_polygon_removed(t)) {
        continue;
      }
      const auto& v = surface.polygon_vertices(t);
      for (index_t i = 0; i < 3; ++i) {
        const index_t a = v[i];
        const index_t b = v[(i + 1) % 3];
        sides[fill[std::min(a, b)]++] = {std::max(a, b), 3 * t + i};
      }
    }
  }

  // corners around one vertex fall into one sector when they are joined
  // through edges with exactly two triangles
  DisjointSets sectors(std::size_t(nb_polygons) * 3);
  std::vector<index_t> border_corners;
  for (index_t v = 0; v < nb_vertices; ++v) {
    const auto first = sides.begin() + offsets[v];
    const auto last = sides.begin() + offsets[v + 1];
    // Sorting brings the sides of one edge together, whichever triangles they come from.
    std::sort(first, last);
    for (auto run = first; run != last;) {
      auto run_end = run;
      while (run_end != last && run_end->other == run->other) {
        ++run_end;
      }
      ++summary.nb_edges;
      const auto nb_sides = run_end - run;
      if (nb_sides == 1) {
        border_corners.push_back(run->corner);
      } else if (nb_sides == 2) {
        const index_t c1 = run->corner;
        const index_t c2 = (run + 1)->corner;
        // Triangles (0,1,2) and (2,1,3) share edge 1-2 through corners 1 and 3, which start at
        // different vertices. So corner 1 joins corner 4 at vertex 1, and corner 2 joins corner 3
        // at vertex 2.
        const bool same_way = corner_vertex(c1) == corner_vertex(c2);
        summary.nb_inconsistent_edges += same_way ? 1 : 0;
        sectors.join(c1, same_way ? c2 : next_corner(c2));
        sectors.join(next_corner(c1), same_way ? next_corner(c2) : c2);
      } else {
        // left unjoined, so each vertex of the edge has several sectors
        ++summary.nb_non_manifold_edges;
      }
      run = run_end;
    }
  }

  // a sector is rooted at one of its corners, so roots count sectors
  std::vector<std::uint8_t> nb_sectors(nb_vertices, 0);
  DisjointSets components(nb_vertices);
  index_t nb_used = 0;
  for (index_t t = 0; t < nb_polygons; ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& v = surface.polygon_vertices(t);
    components.join(v[0], v[1]);
    components.join(v[0], v[2]);
    for (index_t i = 0; i < 3; ++i) {
      // Stopping at 2 is enough to tell one sector from several, and keeps the 8-bit count from
      // wrapping.
      if (sectors.find(3 * t + i) == 3 * t + i && nb_sectors[v[i]] < 2) {
        ++nb_sectors[v[i]];
      }
    }
  }
  for (index_t v = 0; v < nb_vertices; ++v) {
    if (used[v]) {
      ++nb_used;
      summary.nb_non_manifold_vertices += nb_sectors[v] > 1 ? 1 : 0;
      summary.nb_components += components.find(v) == v ? 1 : 0;
    } else if (!surface.is_vertex_removed(v)) {
      ++summary.nb_isolated_vertices;
    }
  }
  summary.nb_vertices = nb_used + summary.nb_isolated_vertices;
  // Isolated vertices are left out, as each would raise the characteristic by one and distort the
  // genus.
  summary.euler_characteristic =
      long(nb_used) - long(summary.nb_edges) + long(summary.nb_triangles);

  // border edges chain the sectors at their two ends into loops
  for (const index_t corner : border_corners) {
    // This links corners of different vertices, so it must follow the sector count. A lone
    // triangle joins its three corners into one set: one loop.
    sectors.join(corner, next_corner(corner));
  }
  std::vector<index_t> loop_roots;
  loop_roots.reserve(border_corners.size());
  for (const index_t corner : border_corners) {
    loop_roots.push_back(sectors.find(corner));
  }
  std::sort(loop_roots.begin(), loop_roots.end());
  summary.nb_boundary_loops = static_cast<index_t>(
      std::unique(loop_roots.begin(), loop_roots.end()) - loop_roots.begin());
  return summary;
}

}  // namespace

TopologySummary summarize_topology(const TriangulatedSurface<3>& surface) {
  return summarize(surface);
}

TopologySummary summarize_topology(const MeshSnapshot& mesh) {
  // Checked before the adapter narrows the size to index_t.
  tarnic_check(mesh.points.size() < NO_ID,
               "[summarize_topology] too many vertices: ", mesh.points.size());
  return summarize(SnapshotTriangles{mesh});
}

std::vector<index_t> vertex_components(const MeshSnapshot& mesh) {
  DisjointSets sets(mesh.points.size());
  for (const auto& t : mesh.triangles) {
    sets.join(t[0], t[1]);
    sets.join(t[0], t[2]);
  }
  std::vector<index_t> used(mesh.points.size(), 0);
  for (const auto& t : mesh.triangles) {
    used[t[0]] = used[t[1]] = used[t[2]] = 1;
  }
  // a root is the smallest vertex of its set: it is met first
  std::vector<index_t> component(mesh.points.size(), NO_ID);
  index_t nb_components = 0;
  for (index_t v = 0; v < mesh.points.size(); ++v) {
    if (used[v]) {
      const index_t root = sets.find(v);
      // Triangles (1,4,5) and (0,2,3) give component 0 to vertices 0, 2, 3 and component 1 to 1,
      // 4, 5. Were a root not the smallest of its set, earlier members would copy NO_ID from it.
      component[v] = root == v ? nb_components++ : component[root];
    }
  }
  return component;
}

}  // namespace measure
}  // namespace varnel
