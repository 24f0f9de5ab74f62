#include "platform/modifier/edge_neighbours.h"

#include "platform/mesh/basic/intrinsics.h"

namespace varnel {
namespace {

// slots: a power of two above the number of sides, 16 at least
unsigned slot_bits(std::size_t nb_triangles) {
  unsigned bits = 4;
  while ((std::size_t{1} << bits) <= 2 * nb_triangles) {
    ++bits;
  }
  return bits;
}

// multiplicative hashing spreads the runs of nearby indices a fan has
std::size_t first_slot(index_t vertex, unsigned shift) {
  return static_cast<index_t>(vertex * 2654435769u) >> shift;
}

}  // namespace

EdgeNeighbours::EdgeNeighbours(const TriangulatedSurface<3>& surface,
                               index_t v0, index_t v1)
    : EdgeNeighbours(surface, v0, v1,
                     surface.polygons_around_vertex(v0).size() +
                         surface.polygons_around_vertex(v1).size()) {}

EdgeNeighbours::EdgeNeighbours(const TriangulatedSurface<3>& surface,
                               index_t v0, index_t v1, std::size_t nb_triangles)
    : shift_(32 - slot_bits(nb_triangles)),
      mask_((std::size_t{1} << (32 - shift_)) - 1),
      slots_(mask_ + 1, NO_ID),
      entries_(2 * nb_triangles),
      sides_(nb_triangles) {
  // first the neighbours of both ends, whose loads do not wait on one
  // another, then their entries
  TriangleSides* const sides0 = sides_.data();
  const index_t size0 = gather(surface, v0, sides0);
  TriangleSides* const sides1 = sides0 + size0;
  const index_t size1 = gather(surface, v1, sides1);
  group<0>(sides0, size0);
  group<1>(sides1, size1);
  fans_ = {{{sides0, size0}, {sides1, size1}}};
}

index_t EdgeNeighbours::find(index_t vertex) const {
  for (std::size_t slot = first_slot(vertex, shift_);;
       slot = (slot + 1) & mask_) {
    const index_t entry = slots_[slot];
    if (entry == NO_ID || entries_[entry].vertex == vertex) {
      return entry;
    }
  }
}

index_t EdgeNeighbours::third(index_t neighbour, index_t i, int end) const {
  const TriangleSides& sides =
      fans_[end].sides[entries_[neighbour].positions[end][i]];
  return sides[0] == neighbour ? sides[1] : sides[0];
}

bool EdgeNeighbours::share_triangle(index_t a, index_t b, int end) const {
  const Entry& entry = entries_[a];
  for (index_t i = 0; i < entry.count[end] && i < 2; ++i) {
    const TriangleSides& sides = fans_[end].sides[entry.positions[end][i]];
    if (sides[0] == b || sides[1] == b) {
      return true;
    }
  }
  return false;
}

EdgeNeighbours::FanShape EdgeNeighbours::fan_shape(int end) const {
  FanShape shape;
  const Fan& fan = fans_[end];
  if (fan.size == 0) {
    return shape;
  }
  index_t nb_border = 0;
  const Entry* border = nullptr;
  for (index_t n = 0; n < nb_entries_; ++n) {
    const index_t count = entries_[n].count[end];
    if (count > 2) {
      return shape;
    }
    if (count == 1) {
      ++nb_border;
      border = &entries_[n];
    }
  }
  if (nb_border != 0 && nb_border != 2) {
    return shape;
  }
  shape.on_border = nb_border == 2;

  // walk across shared sides from one triangle (a chain's end on the
  // border); manifold when the walk meets every triangle of the fan
  index_t start = 0;
  index_t entered = fan.sides[0][0];
  if (shape.on_border) {
    start = border->positions[end][0];
    entered = static_cast<index_t>(border - entries_.data());
  }
  index_t visited = 1;
  index_t current = start;
  while (visited <= fan.size) {
    const TriangleSides& current_sides = fan.sides[current];
    const index_t out =
        current_sides[0] == entered ? current_sides[1] : current_sides[0];
    const Entry& neighbour = entries_[out];
    if (neighbour.count[end] != 2) {
      break;  // end of the chain
    }
    const auto& positions = neighbour.positions[end];
    const index_t next = positions[0] == current ? positions[1] : positions[0];
    if (next == start) {
      break;  // cycle closed
    }
    current = next;
    entered = out;
    ++visited;
  }
  shape.manifold = visited == fan.size;
  return shape;
}

// the two neighbours of each triangle of the fan, in fan order; their
// points are asked for now, the shape rules read them later
index_t EdgeNeighbours::gather(const TriangulatedSurface<3>& surface,
                               index_t vertex, TriangleSides* sides) {
  constexpr std::array<local_index_t, 3> next{{1, 2, 0}};
  constexpr std::array<local_index_t, 3> prev{{2, 0, 1}};
  index_t size = 0;
  for (const auto& corner : surface.polygons_around_vertex(vertex)) {
    const auto& corners = surface.polygon_vertices(corner.polygon_id);
    TriangleSides& triangle = sides[size++];
    triangle[0] = corners[next[corner.vertex_id]];
    triangle[1] = corners[prev[corner.vertex_id]];
    prefetch(&surface.point(triangle[0]));
    prefetch(&surface.point(triangle[1]));
  }
  return size;
}

// turns the gathered neighbours of end 0 or 1 into their entries
template <int end>
void EdgeNeighbours::group(TriangleSides* sides, index_t size) {
  // members in locals: the stores below could alias them
  index_t* const slots = slots_.data();
  Entry* const entries = entries_.data();
  const std::size_t mask = mask_;
  const unsigned shift = shift_;
  index_t nb_entries = nb_entries_;
  const auto add = [&](index_t vertex) {
    for (std::size_t slot = first_slot(vertex, shift);;
         slot = (slot + 1) & mask) {
      const index_t entry = slots[slot];
      if (entry == NO_ID) {
        slots[slot] = nb_entries;
        entries[nb_entries].vertex = vertex;
        entries[nb_entries].count = {{0, 0}};
        return nb_entries++;
      }
      if (entries[entry].vertex == vertex) {
        return entry;
      }
    }
  };
  for (index_t position = 0; position < size; ++position) {
    for (index_t& side : sides[position]) {
      side = add(side);
      Entry& neighbour = entries[side];
      index_t& count = neighbour.count[end];
      if (count < 2) {
        neighbour.positions[end][count] = position;
      }
      ++count;
    }
  }
  nb_entries_ = nb_entries;
}

}  // namespace varnel
