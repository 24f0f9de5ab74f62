/*
 * Cross-checks the redundant tables of a triangulated surface and describes each disagreement it
 * reports as text, without changing the surface. The checks go from counters to corners, fans,
 * edges and attributes, and append to one shared, capped list. Stored vertex, triangle and edge
 * indices are range-tested before they serve for a look-up, so a bad index becomes a message
 * instead of an out-of-range access. One defect can yield several messages, since the tables are
 * compared from more than one side.
 */
#include "platform/mesh/surface/surface_invariants.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <absl/strings/str_cat.h>

#include "platform/mesh/surface/surface_edges.h"

namespace varnel {
namespace {

// the first `max` messages; callers test full() to stop early
class Reports {
 public:
  explicit Reports(index_t max) : max_(max) {}

  bool full() const { return messages_.size() >= max_; }

  // Messages beyond the cap are dropped silently, so a check may add several for one element
  // without testing full() in between.
  template <typename... Args>
  void add(const Args&... pieces) {
    if (!full()) {
      messages_.push_back(absl::StrCat(pieces...));
    }
  }

  std::vector<std::string> take() { return std::move(messages_); }

 private:
  std::size_t max_;
  std::vector<std::string> messages_;
};

// Gives an unordered pair one form, the one edges are stored in: (7, 3) and (3, 7) both become {3,
// 7}.
std::array<index_t, 2> ordered(index_t a, index_t b) {
  return a < b ? std::array<index_t, 2>{{a, b}}
               : std::array<index_t, 2>{{b, a}};
}

void check_counts(const SurfaceMesh<3>& surface, Reports& reports) {
  index_t live_vertices = 0;
  for (index_t v = 0; v < surface.nb_vertices(); ++v) {
    live_vertices += surface.is_vertex_removed(v) ? 0 : 1;
  }
  if (live_vertices != surface.nb_active_vertices()) {
    reports.add("the surface counts ", surface.nb_active_vertices(),
                " active vertices, but ", live_vertices, " are not removed");
  }
  index_t live_triangles = 0;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    live_triangles += surface.is_polygon_removed(t) ? 0 : 1;
  }
  if (live_triangles != surface.nb_active_polygons()) {
    reports.add("the surface counts ", surface.nb_active_polygons(),
                " active triangles, but ", live_triangles, " are not removed");
  }
}

void check_corners(const SurfaceMesh<3>& surface, Reports& reports) {
  const index_t nb_vertices = surface.nb_vertices();
  for (index_t t = 0; t < surface.nb_polygons() && !reports.full(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& corners = surface.polygon_vertices(t);
    for (local_index_t c = 0; c < 3; ++c) {
      const index_t v = corners[c];
      if (v >= nb_vertices) {
        reports.add("triangle ", t, " has vertex ", v, " at corner ", c,
                    ", out of range (", nb_vertices, " vertices)");
      } else if (surface.is_vertex_removed(v)) {
        reports.add("triangle ", t, " uses removed vertex ", v);
      }
      // Comparing with the next corner, cyclically, covers the three pairs: (5, 8, 5) is caught at
      // c = 2, where the next corner is corner 0.
      if (v == corners[(c + 1) % 3]) {
        reports.add("triangle ", t, " repeats vertex ", v);
      }
    }
  }
}

// every fan entry must name a live corner holding its vertex, and every live
// corner must be named once: one count per corner settles both directions
void check_fans(const SurfaceMesh<3>& surface, Reports& reports) {
  const index_t nb_vertices = surface.nb_vertices();
  const index_t nb_triangles = surface.nb_polygons();
  // One counter per corner, at 3t + c: corner 2 of triangle 4 is entry 14. Widening before the
  // product keeps it from wrapping in index_t.
  std::vector<std::uint8_t> listed(std::size_t{nb_triangles} * 3, 0);
  for (index_t v = 0; v < nb_vertices && !reports.full(); ++v) {
    const auto& fan = surface.polygons_around_vertex(v);
    if (surface.is_vertex_removed(v) && !fan.empty()) {
      reports.add("removed vertex ", v, " still has ", fan.size(),
                  " corners in its fan");
    }
    for (const auto& corner : fan) {
      const index_t t = corner.polygon_id;
      // The order of these tests matters: each look-up needs the triangle, then the corner number,
      // to be in range, and only an entry that passes them all is counted.
      if (t >= nb_triangles) {
        reports.add("the fan of vertex ", v, " lists triangle ", t,
                    ", out of range (", nb_triangles, " triangles)");
      } else if (surface.is_polygon_removed(t)) {
        reports.add("the fan of vertex ", v, " lists removed triangle ", t);
      } else if (corner.vertex_id >= 3) {
        reports.add("the fan of vertex ", v, " lists corner ", corner.vertex_id,
                    " of triangle ", t);
      } else if (surface.polygon_vertex(corner) != v) {
        reports.add("the fan of vertex ", v, " lists corner ", corner.vertex_id,
                    " of triangle ", t, ", which is vertex ",
                    surface.polygon_vertex(corner));
      } else {
        auto& count = listed[std::size_t{t} * 3 + corner.vertex_id];
        // The count stops at 255, because a byte that wrapped to 0 at 256 would make a corner
        // listed too often look missing.
        count = static_cast<std::uint8_t>(std::min(count + 1, 255));
      }
    }
  }
  // This pass starts only if the list is not full, which means the first pass went through every
  // fan; counts from an interrupted pass would report corners as missing that were merely not
  // reached.
  for (index_t t = 0; t < nb_triangles && !reports.full(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& corners = surface.polygon_vertices(t);
    for (local_index_t c = 0; c < 3; ++c) {
      if (corners[c] >= nb_vertices) {
        continue;  // reported with the corners
      }
      const auto count = listed[std::size_t{t} * 3 + c];
      if (count == 0) {
        reports.add("corner ", c, " of triangle ", t,
                    " is missing from the fan of vertex ", corners[c]);
      } else if (count > 1) {
        reports.add("corner ", c, " of triangle ", t, " is listed ", count,
                    " times in the fan of vertex ", corners[c]);
      }
    }
  }
}

// Needs edges to be enabled, which the caller tests. The first pass goes from triangle sides to
// edges, the second from edges back to their uses, and the last looks for two live edges on one
// vertex pair.
void check_edges(const SurfaceMesh<3>& surface, Reports& reports) {
  const auto& edges = surface.edges();
  const index_t nb_edges = edges.nb_edges();
  std::vector<index_t> uses(nb_edges, 0);
  for (index_t t = 0; t < surface.nb_polygons() && !reports.full(); ++t) {
    if (surface.is_polygon_removed(t)) {
      continue;
    }
    const auto& corners = surface.polygon_vertices(t);
    for (local_index_t c = 0; c < 3; ++c) {
      const index_t e = edges.polygon_edge({t, c});
      const auto ends = ordered(corners[c], corners[(c + 1) % 3]);
      if (e >= nb_edges) {
        reports.add("side ", c, " of triangle ", t, " has edge ", e,
                    ", out of range (", nb_edges, " edges)");
      } else if (edges.is_edge_removed(e)) {
        reports.add("side ", c, " of triangle ", t, " has removed edge ", e);
      } else if (edges.edge_vertices(e) != ends) {
        reports.add("side ", c, " of triangle ", t, " joins vertices ", ends[0],
                    " and ", ends[1], ", but its edge ", e, " joins ",
                    edges.edge_vertices(e)[0], " and ",
                    edges.edge_vertices(e)[1]);
      } else {
        // Only sides that agree with their edge count as uses, so an edge named solely by
        // mismatched sides is also reported as having no live triangle.
        ++uses[e];
      }
    }
  }
  std::vector<std::pair<std::array<index_t, 2>, index_t>> live;
  for (index_t e = 0; e < nb_edges && !reports.full(); ++e) {
    if (edges.is_edge_removed(e)) {
      continue;
    }
    const auto& ends = edges.edge_vertices(e);
    // The strict comparison also catches an edge whose two ends are the same vertex.
    if (!(ends[0] < ends[1])) {
      reports.add("edge ", e, " has its ends ", ends[0], " and ", ends[1],
                  " out of order");
    }
    if (uses[e] == 0) {
      reports.add("live edge ", e, " (", ends[0], ", ", ends[1],
                  ") has no live triangle");
    }
    // The ends are ordered again so that an edge stored backwards still sorts next to its
    // duplicate.
    live.emplace_back(ordered(ends[0], ends[1]), e);
  }
  // Sorting brings equal pairs together, so comparing neighbours is enough: if edges 2 and 9 both
  // join (3, 7), they become adjacent, in index order. Three edges on one pair give two messages.
  std::sort(live.begin(), live.end());
  for (std::size_t i = 1; i < live.size() && !reports.full(); ++i) {
    if (live[i].first == live[i - 1].first) {
      reports.add("edges ", live[i - 1].second, " and ", live[i].second,
                  " both join vertices ", live[i].first[0], " and ",
                  live[i].first[1]);
    }
  }
}

// Sizes are compared with the vertex slots, removed ones included, not with the active count. The
// manager and its attributes are tested separately, since the manager's count can be right while
// one array has a different length.
void check_attributes(const SurfaceMesh<3>& surface, Reports& reports) {
  const auto& manager = surface.vertex_attribute_manager();
  const index_t nb_vertices = surface.nb_vertices();
  if (manager.nb_elements() != nb_vertices) {
    reports.add("the vertex attribute manager counts ", manager.nb_elements(),
                " elements for ", nb_vertices, " vertex slots");
  }
  for (const auto& name : manager.attribute_names()) {
    const auto attribute = manager.find_attribute_base(name);
    if (attribute->nb_elements() != nb_vertices) {
      reports.add("vertex attribute \"", name, "\" holds ",
                  attribute->nb_elements(), " values for ", nb_vertices,
                  " vertex slots");
    }
  }
}

}  // namespace

// An empty result means that no check found a disagreement, except when max_reports is 0: the list
// is then full from the start and the result is empty whatever the surface holds.
std::vector<std::string> find_invariant_violations(
    const SurfaceMesh<3>& surface, index_t max_reports) {
  Reports reports(max_reports);
  check_counts(surface, reports);
  check_corners(surface, reports);
  check_fans(surface, reports);
  if (surface.are_edges_enabled() && !reports.full()) {
    check_edges(surface, reports);
  }
  if (!reports.full()) {
    check_attributes(surface, reports);
  }
  return reports.take();
}

}  // namespace varnel
