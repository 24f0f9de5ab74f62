#include "platform/modifier/collapse_validity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>


#include "platform/mesh/surface/surface_edges.h"
#include "platform/modifier/collapse_intersection.h"

namespace varnel {
namespace {

// values for one call, `size` of them: inline up to N, on the heap beyond;
// unlike InlinedVector, an access does not test where they are
template <typename T, std::size_t N>
class CallBuffer {
 public:
  explicit CallBuffer(std::size_t size) {
    if (size > N) {
      heap_ = std::make_unique<T[]>(size);
      data_ = heap_.get();
    }
  }
  CallBuffer(const CallBuffer&) = delete;
  CallBuffer& operator=(const CallBuffer&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }

 private:
  std::array<T, N> inline_;
  std::unique_ptr<T[]> heap_;
  T* data_{inline_.data()};
};

// asks for the cache line at the address ahead of its use
void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  static_cast<void>(address);
#endif
}

// a neighbour of the edge's ends: for each end, how many triangles of its fan
// hold the neighbour and at which fan positions (the first two of them).
// aligned to 32 bytes so an entry's address is a shift
struct alignas(32) Neighbour {
  index_t vertex;
  std::array<index_t, 2> count;
  std::array<std::array<index_t, 2>, 2> positions;
};

// per triangle of a fan: the entries of the two neighbours its sides at the
// fan's vertex lead to
using TriangleSides = std::array<index_t, 2>;

// the sides of one end's fan, in fan order
struct FanSides {
  const TriangleSides* sides;
  index_t size;

  const TriangleSides& operator[](index_t position) const {
    return sides[position];
  }
  bool holds(index_t position, index_t entry) const {
    return sides[position][0] == entry || sides[position][1] == entry;
  }
};

// the sides of the two ends' fans grouped by neighbour, through open
// addressing on the vertex index in a table local to the call: linear in the
// valences, with no sorting and no scratch kept between calls. more slots
// than sides, so a probe always meets a free slot
class NeighbourTable {
 public:
  explicit NeighbourTable(std::size_t nb_triangles)
      : shift_(32 - slot_bits(nb_triangles)),
        mask_((std::size_t{1} << (32 - shift_)) - 1),
        slots_(mask_ + 1),
        entries_(2 * nb_triangles),
        sides_(nb_triangles) {
    std::fill(slots_.data(), slots_.data() + mask_ + 1, NO_ID);
  }

  const Neighbour& operator[](index_t entry) const {
    return entries_.data()[entry];
  }
  const Neighbour* begin() const { return entries_.data(); }
  const Neighbour* end() const { return entries_.data() + nb_entries_; }

  // the sides of the two ends' fans: first the neighbours of both, whose
  // loads do not wait on one another, then their entries
  std::array<FanSides, 2> add_fans(const TriangulatedSurface<3>& surface,
                                   index_t v0, index_t v1) {
    TriangleSides* const sides0 = sides_.data();
    const index_t size0 = gather(surface, v0, sides0);
    TriangleSides* const sides1 = sides0 + size0;
    const index_t size1 = gather(surface, v1, sides1);
    group<0>(sides0, size0);
    group<1>(sides1, size1);
    return {{{sides0, size0}, {sides1, size1}}};
  }

  // NO_ID when the vertex is no neighbour of either end
  index_t find(index_t vertex) const {
    for (std::size_t slot = first_slot(vertex, shift_);;
         slot = (slot + 1) & mask_) {
      const index_t entry = slots_.data()[slot];
      if (entry == NO_ID || entries_.data()[entry].vertex == vertex) {
        return entry;
      }
    }
  }

 private:
  // the two fans' triangles held inline; more go to the heap
  static constexpr std::size_t kInlineTriangles = 32;

  // slots: a power of two above the number of sides, 16 at least
  static unsigned slot_bits(std::size_t nb_triangles) {
    unsigned bits = 4;
    while ((std::size_t{1} << bits) <= 2 * nb_triangles) {
      ++bits;
    }
    return bits;
  }

  // multiplicative hashing spreads the runs of nearby indices a fan has
  static std::size_t first_slot(index_t vertex, unsigned shift) {
    return static_cast<index_t>(vertex * 2654435769u) >> shift;
  }

  // the two neighbours of each triangle of the fan, in fan order; their
  // points are asked for now, keeps_shape reads them later
  static index_t gather(const TriangulatedSurface<3>& surface, index_t vertex,
                        TriangleSides* sides) {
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
  void group(TriangleSides* sides, index_t size) {
    // members in locals: the stores below could alias them
    index_t* const slots = slots_.data();
    Neighbour* const entries = entries_.data();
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
        Neighbour& neighbour = entries[side];
        index_t& count = neighbour.count[end];
        if (count < 2) {
          neighbour.positions[end][count] = position;
        }
        ++count;
      }
    }
    nb_entries_ = nb_entries;
  }

  unsigned shift_;
  std::size_t mask_;
  CallBuffer<index_t, 4 * kInlineTriangles> slots_;
  CallBuffer<Neighbour, 2 * kInlineTriangles> entries_;
  CallBuffer<TriangleSides, kInlineTriangles> sides_;
  index_t nb_entries_{0};
};

struct FanShape {
  bool manifold{false};
  bool on_border{false};
};

// a vertex is manifold when each of its edges has one or two triangles and
// its triangles form a single chain (border) or a single cycle (interior)
FanShape analyse_fan(const NeighbourTable& table, const FanSides& sides,
                     int end) {
  FanShape shape;
  if (sides.size == 0) {
    return shape;
  }
  index_t nb_border = 0;
  const Neighbour* border = nullptr;
  for (const Neighbour& neighbour : table) {
    const index_t count = neighbour.count[end];
    if (count > 2) {
      return shape;
    }
    if (count == 1) {
      ++nb_border;
      border = &neighbour;
    }
  }
  if (nb_border != 0 && nb_border != 2) {
    return shape;
  }
  shape.on_border = nb_border == 2;

  // walk across shared sides from one triangle (a chain's end on the
  // border); manifold when the walk meets every triangle of the fan
  index_t start = 0;
  index_t entered = sides[0][0];
  if (shape.on_border) {
    start = border->positions[end][0];
    entered = static_cast<index_t>(border - table.begin());
  }
  index_t visited = 1;
  index_t current = start;
  while (visited <= sides.size) {
    const TriangleSides& current_sides = sides[current];
    const index_t out =
        current_sides[0] == entered ? current_sides[1] : current_sides[0];
    const Neighbour& neighbour = table[out];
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
  shape.manifold = visited == sides.size;
  return shape;
}

// the triangles around `vertex` other than the edge's (those that hold
// `other_end`), with that corner moved to `point`, must keep a normal that
// turns little and a fair shape
bool keeps_shape(const TriangulatedSurface<3>& surface, index_t vertex,
                 index_t other_end, const Point<3>& point, double min_cos_angle,
                 double min_quality) {
  if (surface.point(vertex) == point) {
    return true;
  }
  for (const auto& corner : surface.polygons_around_vertex(vertex)) {
    const auto& corners = surface.polygon_vertices(corner.polygon_id);
    if (corners[0] == other_end || corners[1] == other_end ||
        corners[2] == other_end) {
      continue;  // removed by the collapse
    }
    const auto before = surface.triangle(corner.polygon_id);
    const auto normal_before = before.normal();
    if (!normal_before) {
      return false;
    }
    auto after = before;
    after.set_point(corner.vertex_id, point);
    const auto normal_after = after.normal();
    if (!normal_after) {
      return false;
    }
    if (!(normal_before->dot(*normal_after) >= min_cos_angle)) {
      return false;
    }
    const double quality_after = after.quality();
    if (quality_after < min_quality && quality_after < before.quality()) {
      return false;
    }
  }
  return true;
}

double min_cos_angle_of(const CollapseValidityBounds& bounds) {
  constexpr double pi = 3.14159265358979323846;
  return std::cos(bounds.max_normal_angle_degrees * pi / 180.);
}

const CollapseValidityBounds kDefaultBounds;

bool is_valid(const TriangulatedSurface<3>& surface, index_t edge,
              const Point<3>& point, double min_cos_angle, double min_quality) {
  if (!surface.are_edges_enabled() || !point.is_finite()) {
    return false;
  }
  const auto& edges = surface.edges();
  if (edge >= edges.nb_edges() || edges.is_edge_removed(edge)) {
    return false;
  }
  const index_t v0 = edges.edge_vertices(edge)[0];
  const index_t v1 = edges.edge_vertices(edge)[1];
  // the shape first: where collapses are refused, mostly for the normal
  // turn, and it needs no neighbour table. every test below only refuses,
  // so their order leaves the answer as it is
  if (!keeps_shape(surface, v0, v1, point, min_cos_angle, min_quality) ||
      !keeps_shape(surface, v1, v0, point, min_cos_angle, min_quality)) {
    return false;
  }

  NeighbourTable table(surface.polygons_around_vertex(v0).size() +
                       surface.polygons_around_vertex(v1).size());
  const auto sides = table.add_fans(surface, v0, v1);
  const FanSides& sides0 = sides[0];
  const FanSides& sides1 = sides[1];

  // the edge's triangles: those of v0's fan that hold v1
  const index_t entry1 = table.find(v1);
  if (entry1 == NO_ID) {
    return false;
  }
  const Neighbour& end1 = table[entry1];
  const index_t nb_edge_triangles = end1.count[0];
  if (nb_edge_triangles == 0 || nb_edge_triangles > 2) {
    return false;  // no triangle, or a non-manifold edge
  }
  const bool interior = nb_edge_triangles == 2;
  // the vertices opposite the edge, as entries
  std::array<index_t, 2> opposite{{NO_ID, NO_ID}};
  for (index_t i = 0; i < nb_edge_triangles; ++i) {
    const auto& triangle_sides = sides0[end1.positions[0][i]];
    opposite[i] =
        triangle_sides[0] == entry1 ? triangle_sides[1] : triangle_sides[0];
  }
  if (interior && opposite[0] == opposite[1]) {
    return false;  // two triangles on the same three vertices
  }

  const FanShape shape0 = analyse_fan(table, sides0, 0);
  if (!shape0.manifold) {
    return false;
  }
  const FanShape shape1 = analyse_fan(table, sides1, 1);
  if (!shape1.manifold) {
    return false;
  }
  if (interior && shape0.on_border && shape1.on_border) {
    return false;  // would pinch the surface at one border vertex
  }
  // border never moves
  if (shape0.on_border && surface.point(v0) != point) {
    return false;
  }
  if (shape1.on_border && surface.point(v1) != point) {
    return false;
  }

  // link condition: the common neighbours are exactly the opposite vertices
  index_t nb_common = 0;
  for (const Neighbour& neighbour : table) {
    if (neighbour.count[0] != 0 && neighbour.count[1] != 0) {
      ++nb_common;
    }
  }
  if (nb_common != nb_edge_triangles) {
    return false;
  }
  for (index_t i = 0; i < nb_edge_triangles; ++i) {
    const Neighbour& neighbour = table[opposite[i]];
    if (neighbour.count[0] == 0 || neighbour.count[1] == 0) {
      return false;
    }
  }
  const Neighbour& x = table[opposite[0]];
  if (interior) {
    // triangles (v0, x, y) and (v1, x, y) both present: a tetrahedron, or a
    // valence-3 vertex that would leave two triangles on one vertex triple.
    // both fans are manifold, so x's positions list all its triangles
    const index_t y = opposite[1];
    const auto has_triangle_with = [&](const FanSides& sides, int end) {
      for (index_t i = 0; i < x.count[end]; ++i) {
        if (sides.holds(x.positions[end][i], y)) {
          return true;
        }
      }
      return false;
    };
    if (has_triangle_with(sides0, 0) && has_triangle_with(sides1, 1)) {
      return false;
    }
  } else {
    // a lone triangle: the open component would vanish
    if (sides0.size == 1 && sides1.size == 1) {
      return false;
    }
    // the triangle's other two sides both on the border: x would be left
    // without triangles
    if (x.count[0] == 1 && x.count[1] == 1) {
      return false;
    }
  }

  // last: it looks beyond the fans, where the other tests do not
  return adds_no_intersection(surface, v0, v1, point);
}

}  // namespace

const CollapseValidityBounds& default_collapse_validity_bounds() {
  return kDefaultBounds;
}

bool is_collapse_edge_valid(const TriangulatedSurface<3>& surface, index_t edge,
                            const Point<3>& point) {
  // the default bound's cosine, computed once
  static const double default_min_cos_angle = min_cos_angle_of(kDefaultBounds);
  return is_valid(surface, edge, point, default_min_cos_angle,
                  kDefaultBounds.min_triangle_quality);
}

bool is_collapse_edge_valid(const TriangulatedSurface<3>& surface, index_t edge,
                            const Point<3>& point,
                            const CollapseValidityBounds& bounds) {
  return is_valid(surface, edge, point, min_cos_angle_of(bounds),
                  bounds.min_triangle_quality);
}

}  // namespace varnel
