/*
 * Applies edits to a triangle mesh in which corner lists, vertex fans, removed flags, counts and
 * the optional edge table describe the same triangles, so a change to one has to be repeated in
 * the others. Deletions set a flag and keep the slot, which lets indices stay usable until
 * compact() renumbers the survivors and returns the old-to-new lists. An edge collapse needs a
 * fixed order: delete_triangle on the triangles that hold both vertices, replace_vertex to move
 * the rest of the fan, then delete_isolated_vertex on the emptied vertex.
 */
#include "platform/mesh/surface/triangulated_surface_builder.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/optional.h>

#include "platform/mesh/basic/fault_injection.h"
#include "platform/mesh/basic/tarnic_exception.h"
#include "platform/mesh/surface/surface_edges.h"

namespace varnel {
namespace {

// Gives the canonical form in which edge ends are stored, smaller index first: (7, 2) and (2, 7)
// both become {2, 7}.
std::array<index_t, 2> ordered(index_t a, index_t b) {
  return a < b ? std::array<index_t, 2>{{a, b}}
               : std::array<index_t, 2>{{b, a}};
}

// neighbour -> edge marks of one replace_vertex, for fans small enough
// that a search of a short list on the stack is cheap: arrays of a slot
// per vertex would add 8 B a vertex to the resident peak
class ShortNeighbourEdges {
 public:
  // Counts marks, not corners. A corner contributes two marks, so replace_vertex picks this class
  // up to 32 corners in total.
  static constexpr std::size_t kCapacity = 64;

  // Overwrites the entry of a neighbour already listed, so the list holds one entry per neighbour.
  // Two triangles that share a side mark the same neighbour twice.
  void mark(index_t vertex, index_t edge) {
    for (auto& entry : entries_) {
      if (entry.first == vertex) {
        entry.second = edge;
        return;
      }
    }
    entries_.push_back({vertex, edge});
  }
  absl::optional<index_t> edge(index_t vertex) const {
    for (const auto& entry : entries_) {
      if (entry.first == vertex) {
        return entry.second;
      }
    }
    return absl::nullopt;
  }

 private:
  absl::InlinedVector<std::pair<index_t, index_t>, kCapacity> entries_;
};

// the same for larger fans, rare: a hash map sized to them
class HashedNeighbourEdges {
 public:
  // Reserving for the largest possible number of marks up front avoids rehashing while the fan is
  // moved.
  explicit HashedNeighbourEdges(std::size_t nb_marks) {
    edges_.reserve(nb_marks);
  }

  void mark(index_t vertex, index_t edge) { edges_[vertex] = edge; }
  absl::optional<index_t> edge(index_t vertex) const {
    const auto found = edges_.find(vertex);
    if (found == edges_.end()) {
      return absl::nullopt;
    }
    return found->second;
  }

 private:
  absl::flat_hash_map<index_t, index_t> edges_;
};

}  // namespace

// Uses new directly because the constructor is protected, out of reach for std::make_unique.
template <index_t dimension>
std::unique_ptr<TriangulatedSurfaceBuilder<dimension>>
TriangulatedSurfaceBuilder<dimension>::create(
    TriangulatedSurface<dimension>& surface) {
  return std::unique_ptr<TriangulatedSurfaceBuilder>(
      new TriangulatedSurfaceBuilder(surface));
}

// Keeps a reference only, so the surface has to outlive the builder.
template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::TriangulatedSurfaceBuilder(
    TriangulatedSurface<dimension>& surface)
    : surface_(surface) {}

template <index_t dimension>
TriangulatedSurfaceBuilder<dimension>::~TriangulatedSurfaceBuilder() = default;

// The range test comes first because is_vertex_removed indexes its array without checking. The
// operation name only serves the message.
template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::check_vertex(
    index_t vertex, const char* operation) const {
  tarnic_check(vertex < surface_.nb_vertices(),
               "[TriangulatedSurfaceBuilder::", operation, "] Vertex index ",
               vertex, " is out of range (the surface has ",
               surface_.nb_vertices(), " vertices)");
  tarnic_check(!surface_.is_vertex_removed(vertex),
               "[TriangulatedSurfaceBuilder::", operation, "] Vertex ", vertex,
               " has been removed");
}

// Same order as check_vertex: range first, then the removed flag, which is read by index.
template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::check_triangle(
    index_t triangle, const char* operation) const {
  tarnic_check(triangle < surface_.nb_polygons(),
               "[TriangulatedSurfaceBuilder::", operation, "] Triangle index ",
               triangle, " is out of range (the surface has ",
               surface_.nb_polygons(), " triangles)");
  tarnic_check(!surface_.is_polygon_removed(triangle),
               "[TriangulatedSurfaceBuilder::", operation, "] Triangle ",
               triangle, " has been removed");
}

// Only capacity changes here, so counts, indices and the revision stay as they are. The edge table
// and the attributes are not reserved.
template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::reserve(index_t nb_vertices,
                                                    index_t nb_triangles) {
  SurfaceMesh<dimension>& mesh = surface_;
  mesh.points_.reserve(nb_vertices);
  mesh.polygons_around_vertex_.reserve(nb_vertices);
  mesh.vertex_removed_.reserve(nb_vertices);
  mesh.polygons_.reserve(nb_triangles);
  mesh.polygon_removed_.reserve(nb_triangles);
}

template <index_t dimension>
index_t TriangulatedSurfaceBuilder<dimension>::create_vertex(
    const Point<dimension>& point) {
  const index_t vertex = create_vertices(1);
  SurfaceMesh<dimension>& mesh = surface_;
  mesh.points_[vertex] = point;
  return vertex;
}

// Grows the per-vertex arrays and the attribute manager together, so that one index is valid in
// all of them. New slots start live with an empty fan. With 10 slots and a count of 5, the total
// becomes 15 and the answer is 10; a count of 0 answers the current number of slots.
template <index_t dimension>
index_t TriangulatedSurfaceBuilder<dimension>::create_vertices(index_t count) {
  TARNIC_FAULT_POINT();
  SurfaceMesh<dimension>& mesh = surface_;
  ++mesh.revision_;
  const index_t first = mesh.nb_vertices();
  // Written as a subtraction so that the test itself cannot overflow, as first + count could. It
  // also keeps NO_ID from becoming a real vertex index.
  tarnic_check(count < NO_ID - first,
               "[TriangulatedSurfaceBuilder::create_vertices] Too many "
               "vertices: ",
               first, " + ", count);
  const index_t total = first + count;
  mesh.points_.resize(total);
  mesh.polygons_around_vertex_.resize(total);
  mesh.vertex_removed_.resize(total, 0);
  mesh.vertex_attribute_manager_.resize(total);
  return first;
}

template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::set_point(
    index_t vertex, const Point<dimension>& point) {
  TARNIC_FAULT_POINT();
  check_vertex(vertex, "set_point");
  SurfaceMesh<dimension>& mesh = surface_;
  ++mesh.revision_;
  mesh.points_[vertex] = point;
}

// Needs the edges to be enabled, as edges() throws otherwise; create_triangle tests edges_ before
// calling.
template <index_t dimension>
absl::optional<index_t> TriangulatedSurfaceBuilder<dimension>::find_edge(
    index_t from, index_t to) const {
  return surface_.edges().edge_from_vertices({{from, to}});
}

// Checks the corners, finds or creates the three edges, then appends the triangle and registers
// its corners in the fans. Slots are never reused: the new index is the old slot count, removed
// triangles included.
template <index_t dimension>
index_t TriangulatedSurfaceBuilder<dimension>::create_triangle(
    const std::array<index_t, 3>& vertices) {
  TARNIC_FAULT_POINT();
  for (const index_t v : vertices) {
    check_vertex(v, "create_triangle");
  }
  tarnic_check(vertices[0] != vertices[1] && vertices[1] != vertices[2] &&
                   vertices[2] != vertices[0],
               "[TriangulatedSurfaceBuilder::create_triangle] Triangle (",
               vertices[0], ", ", vertices[1], ", ", vertices[2],
               ") repeats a vertex");
  SurfaceMesh<dimension>& mesh = surface_;
  ++mesh.revision_;
  // a fan packs a triangle's number into 29 bits
  tarnic_check(mesh.polygons_.size() < PolygonsAroundVertex::kMaxPolygons,
               "[TriangulatedSurfaceBuilder::create_triangle] Too many "
               "triangles: at most ",
               PolygonsAroundVertex::kMaxPolygons);
  const index_t triangle = mesh.nb_polygons();
  if (mesh.edges_) {
    // look the sides up before the new corners join the fans
    auto& edges = *mesh.edges_;
    std::array<index_t, 3> sides;
    for (local_index_t c = 0; c < 3; ++c) {
      const index_t from = vertices[c];
      const index_t to = vertices[(c + 1) % 3];
      // An existing edge is shared whichever way the side runs. With edge {2, 7} present, a
      // triangle with side 7 to 2 reuses it. The three sides of one triangle join different pairs,
      // since its corners are distinct, so they cannot need the same new edge.
      if (const auto existing = find_edge(from, to)) {
        sides[c] = *existing;
      } else {
        sides[c] = edges.nb_edges();
        // The ends and the removed flag are pushed together because both arrays are indexed by
        // edge. The index was taken from nb_edges() just before, while it still named the next
        // free slot.
        edges.vertices_.push_back(ordered(from, to));
        edges.removed_.push_back(0);
      }
    }
    edges.polygon_edges_.push_back(sides);
  }
  mesh.polygons_.push_back(vertices);
  mesh.polygon_removed_.push_back(0);
  // Each fan entry records which corner of the triangle sits at the vertex, so neighbours can be
  // found later as corners +1 and +2 modulo 3 without a search.
  for (local_index_t c = 0; c < 3; ++c) {
    mesh.polygons_around_vertex_[vertices[c]].emplace_back(triangle, c);
  }
  return triangle;
}

// Linear in the size of the fan. The corner must be listed there, which holds for a live triangle
// at its own vertices.
template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::remove_corner(
    index_t vertex, const PolygonVertex& corner) {
  SurfaceMesh<dimension>& mesh = surface_;
  auto& fan = mesh.polygons_around_vertex_[vertex];
  const auto it = std::find(fan.begin(), fan.end(), corner);
  assert(it != fan.end());
  fan.erase(it);
}

// Tells whether a triangle other than the skipped one has a side between the two vertices, in
// either direction. It scans the fan of `from` and looks at both neighbours of that corner: for
// triangle (4, 9, 6) and from = 4, these are 9 and 6.
template <index_t dimension>
bool TriangulatedSurfaceBuilder<dimension>::has_side(
    index_t from, index_t to, index_t skipped_triangle) const {
  for (const auto& corner : surface_.polygons_around_vertex(from)) {
    if (corner.polygon_id == skipped_triangle) {
      continue;
    }
    const auto& corners = surface_.polygon_vertices(corner.polygon_id);
    if (corners[(corner.vertex_id + 1) % 3] == to ||
        corners[(corner.vertex_id + 2) % 3] == to) {
      return true;
    }
  }
  return false;
}

// Takes the triangle out of the three fans first, then retires each of its edges that no remaining
// triangle uses. Corner vertices stay live even if their fans become empty; delete_isolated_vertex
// is a separate step.
template <index_t dimension>
typename TriangulatedSurfaceBuilder<dimension>::EdgeList
TriangulatedSurfaceBuilder<dimension>::delete_triangle(index_t triangle) {
  TARNIC_FAULT_POINT();
  check_triangle(triangle, "delete_triangle");
  SurfaceMesh<dimension>& mesh = surface_;
  ++mesh.revision_;
  // The corner and edge entries of the removed slot are left in place, and the edge loop below
  // still reads them.
  const auto corners = mesh.polygons_[triangle];
  for (local_index_t c = 0; c < 3; ++c) {
    remove_corner(corners[c], PolygonVertex(triangle, c));
  }
  mesh.polygon_removed_[triangle] = 1;
  ++mesh.nb_removed_polygons_;
  EdgeList removed;
  if (mesh.edges_) {
    auto& edges = *mesh.edges_;
    for (local_index_t c = 0; c < 3; ++c) {
      const index_t edge = edges.polygon_edges_[triangle][c];
      // Decides from the fans, since edges keep no count of their triangles. For two triangles
      // sharing side {1, 2}, deleting the first keeps that edge and deleting the second retires
      // it.
      if (!edges.removed_[edge] &&
          !has_side(corners[c], corners[(c + 1) % 3], triangle)) {
        edges.removed_[edge] = 1;
        removed.push_back(edge);
      }
    }
  }
  return removed;
}

template <index_t dimension>
typename TriangulatedSurfaceBuilder<dimension>::EdgeList
TriangulatedSurfaceBuilder<dimension>::replace_vertex(index_t from,
                                                      index_t to) {
  TARNIC_FAULT_POINT();
  check_vertex(from, "replace_vertex");
  check_vertex(to, "replace_vertex");
  tarnic_check(from != to,
               "[TriangulatedSurfaceBuilder::replace_vertex] Cannot replace "
               "vertex ",
               from, " by itself");
  SurfaceMesh<dimension>& mesh = surface_;
  ++mesh.revision_;
  auto& from_fan = mesh.polygons_around_vertex_[from];
  // The whole fan is tested before the first corner moves. A triangle holding both vertices would
  // end up with a repeated corner, so such triangles have to be deleted beforehand.
  for (const auto& corner : from_fan) {
    const auto& corners = mesh.polygons_[corner.polygon_id];
    tarnic_check(corners[0] != to && corners[1] != to && corners[2] != to,
                 "[TriangulatedSurfaceBuilder::replace_vertex] Triangle ",
                 corner.polygon_id, " holds both vertices ", from, " and ", to);
  }

  EdgeList removed;
  SurfaceEdges<dimension>* edges = mesh.edges_.get();
  auto& to_fan = mesh.polygons_around_vertex_[to];
  // marks each neighbour of `to` with the edge that joins them, then moves
  // the fan of `from` over, joining or renaming its sides' edges
  const auto move_fan = [&](auto& marks) {
    if (edges != nullptr) {
      for (const auto& corner : to_fan) {
        const auto& corners = mesh.polygons_[corner.polygon_id];
        // Side c runs from corner c to the next one, so the two sides touching this corner are c
        // and the one starting at the previous corner. For corner 0 these are sides 0 and 2.
        const local_index_t prev = (corner.vertex_id + 2) % 3;
        marks.mark(corners[(corner.vertex_id + 1) % 3],
                   edges->polygon_edges_[corner.polygon_id][corner.vertex_id]);
        marks.mark(corners[prev],
                   edges->polygon_edges_[corner.polygon_id][prev]);
      }
    }
    for (const auto& corner : from_fan) {
      auto& corners = mesh.polygons_[corner.polygon_id];
      // The corner is rewritten before the sides are read, but the two other corners are
      // untouched, so the neighbours found below are still right.
      corners[corner.vertex_id] = to;
      to_fan.push_back(corner);
      if (edges == nullptr) {
        continue;
      }
      const local_index_t prev = (corner.vertex_id + 2) % 3;
      const std::array<std::pair<local_index_t, index_t>, 2> sides{
          {{corner.vertex_id, corners[(corner.vertex_id + 1) % 3]},
           {prev, corners[prev]}}};
      for (const auto& side : sides) {
        const index_t other = side.second;
        index_t& slot = edges->polygon_edges_[corner.polygon_id][side.first];
        const index_t old_edge = slot;
        // Example with from = 5, to = 2 and an edge {5, 7}. If 2 already has an edge to 7, the
        // triangle switches to that edge and the old one is retired. If not, the old edge keeps
        // its index and becomes {2, 7}.
        const absl::optional<index_t> kept = marks.edge(other);
        if (kept) {
          // Equal when an earlier triangle of this fan already renamed the shared edge; there is
          // nothing left to change.
          if (*kept != old_edge) {
            slot = *kept;
            // Two triangles can share the old edge. Both need their slot redirected, but the edge
            // may be reported only once.
            if (!edges->removed_[old_edge]) {
              edges->removed_[old_edge] = 1;
              removed.push_back(old_edge);
            }
          }
        } else {
          edges->vertices_[old_edge] = ordered(to, other);
          // Records the renamed edge at once, so that the next triangle with the same neighbour
          // finds it.
          marks.mark(other, old_edge);
        }
      }
    }
  };
  // two sides a corner: a short list holds every mark of small fans
  if (to_fan.size() + from_fan.size() <= ShortNeighbourEdges::kCapacity / 2) {
    ShortNeighbourEdges marks;
    move_fan(marks);
  } else {
    HashedNeighbourEdges marks(2 * (to_fan.size() + from_fan.size()));
    move_fan(marks);
  }
  // Cleared only after the move, which iterates over this fan. `from` stays live but isolated,
  // ready for delete_isolated_vertex.
  from_fan.clear();
  return removed;
}

// The fan must be empty, because compact() maps a removed vertex to NO_ID and a triangle still
// using it would receive that as a corner. The point keeps its slot until then.
template <index_t dimension>
void TriangulatedSurfaceBuilder<dimension>::delete_isolated_vertex(
    index_t vertex) {
  TARNIC_FAULT_POINT();
  check_vertex(vertex, "delete_isolated_vertex");
  SurfaceMesh<dimension>& mesh = surface_;
  ++mesh.revision_;
  tarnic_check(mesh.polygons_around_vertex_[vertex].empty(),
               "[TriangulatedSurfaceBuilder::delete_isolated_vertex] Vertex ",
               vertex, " still has triangles");
  mesh.vertex_removed_[vertex] = 1;
  ++mesh.nb_removed_vertices_;
}

// Builds the old-to-new lists first, then rewrites corners, fans and edges through them. The
// arrays shrink in step, so the loops use the slot counts taken before. The edge list stays empty
// when edges are not enabled.
template <index_t dimension>
CompactionMapping TriangulatedSurfaceBuilder<dimension>::compact() {
  TARNIC_FAULT_POINT();
  SurfaceMesh<dimension>& mesh = surface_;
  ++mesh.revision_;
  CompactionMapping mapping;

  const index_t nb_vertices = mesh.nb_vertices();
  mapping.vertices.resize(nb_vertices);
  index_t kept_vertices = 0;
  for (index_t v = 0; v < nb_vertices; ++v) {
    // Survivors are numbered in their old order: flags 0, 1, 0 give 0, NO_ID, 1. A new index is
    // therefore never larger than the old one.
    mapping.vertices[v] = mesh.vertex_removed_[v] ? NO_ID : kept_vertices++;
  }
  const index_t nb_polygons = mesh.nb_polygons();
  mapping.polygons.resize(nb_polygons);
  index_t kept_polygons = 0;
  for (index_t t = 0; t < nb_polygons; ++t) {
    mapping.polygons[t] = mesh.polygon_removed_[t] ? NO_ID : kept_polygons++;
  }

  // kept elements only move towards the front, so in-place moves are safe
  for (index_t t = 0; t < nb_polygons; ++t) {
    const index_t target = mapping.polygons[t];
    if (target == NO_ID) {
      continue;
    }
    auto corners = mesh.polygons_[t];
    for (auto& v : corners) {
      v = mapping.vertices[v];
    }
    mesh.polygons_[target] = corners;
  }
  mesh.polygons_.resize(kept_polygons);
  mesh.polygons_.shrink_to_fit();
  mesh.polygon_removed_.assign(kept_polygons, 0);
  mesh.nb_removed_polygons_ = 0;

  for (index_t v = 0; v < nb_vertices; ++v) {
    const index_t target = mapping.vertices[v];
    if (target == NO_ID) {
      continue;
    }
    auto& fan = mesh.polygons_around_vertex_[v];
    // Fans hold triangle numbers, which change too; the corner position within the triangle does
    // not. Fans list live triangles only, so no entry maps to NO_ID.
    for (std::size_t i = 0; i < fan.size(); ++i) {
      const PolygonVertex corner = fan[i];
      fan.set(i, PolygonVertex(mapping.polygons[corner.polygon_id],
                               corner.vertex_id));
    }
    // Skips vertices that keep their index, which also avoids moving a fan onto itself.
    if (target != v) {
      mesh.points_[target] = mesh.points_[v];
      mesh.polygons_around_vertex_[target] = std::move(fan);
    }
  }
  mesh.points_.resize(kept_vertices);
  mesh.polygons_around_vertex_.resize(kept_vertices);
  mesh.vertex_removed_.assign(kept_vertices, 0);
  mesh.nb_removed_vertices_ = 0;
  // Attribute values follow the same mapping, so they stay attached to their vertices.
  mesh.vertex_attribute_manager_.compact(mapping.vertices, kept_vertices);

  if (mesh.edges_) {
    auto& edges = *mesh.edges_;
    const index_t nb_edges = edges.nb_edges();
    mapping.edges.resize(nb_edges);
    index_t kept_edges = 0;
    for (index_t e = 0; e < nb_edges; ++e) {
      mapping.edges[e] = edges.removed_[e] ? NO_ID : kept_edges++;
    }
    for (index_t e = 0; e < nb_edges; ++e) {
      const index_t target = mapping.edges[e];
      if (target == NO_ID) {
        continue;
      }
      auto ends = edges.vertices_[e];
      edges.vertices_[target] =
          ordered(mapping.vertices[ends[0]], mapping.vertices[ends[1]]);
    }
    edges.vertices_.resize(kept_edges);
    edges.removed_.assign(kept_edges, 0);
    // Runs over the old number of triangles, because polygon_edges_ has not been shrunk yet
    // although polygons_ has.
    for (index_t t = 0; t < nb_polygons; ++t) {
      const index_t target = mapping.polygons[t];
      if (target == NO_ID) {
        continue;
      }
      auto sides = edges.polygon_edges_[t];
      for (auto& e : sides) {
        e = mapping.edges[e];
      }
      edges.polygon_edges_[target] = sides;
    }
    edges.polygon_edges_.resize(kept_polygons);
  }
  return mapping;
}

// The member definitions live in this source file, so only the dimension instantiated here is
// available to other translation units.
template class TriangulatedSurfaceBuilder<3>;

}  // namespace varnel
