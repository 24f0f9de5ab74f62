#include <array>
#include <cmath>
#include <type_traits>

#include <absl/container/inlined_vector.h>

#include "simplification/surface_simplifier.h"

namespace varnel {
namespace {

#if defined(__GNUC__)
// two doubles, each operation done lane by lane exactly as on one double
using Lanes = double __attribute__((vector_size(16)));
#else
struct Lanes {
  double lane[2];
  double operator[](int i) const { return lane[i]; }
  double& operator[](int i) { return lane[i]; }
  friend Lanes operator+(Lanes x, Lanes y) {
    return {{x.lane[0] + y.lane[0], x.lane[1] + y.lane[1]}};
  }
  Lanes& operator+=(Lanes y) { return *this = *this + y; }
  friend Lanes operator-(Lanes x, Lanes y) {
    return {{x.lane[0] - y.lane[0], x.lane[1] - y.lane[1]}};
  }
  friend Lanes operator*(Lanes x, Lanes y) {
    return {{x.lane[0] * y.lane[0], x.lane[1] * y.lane[1]}};
  }
  friend Lanes operator/(Lanes x, Lanes y) {
    return {{x.lane[0] / y.lane[0], x.lane[1] / y.lane[1]}};
  }
};
#endif

// x, y and z of two vectors, one in each lane
struct LaneVectors {
  Lanes x;
  Lanes y;
  Lanes z;
};

// where the fast path of Triangle::normal() does not hold: the whole of it
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void set_lane(LaneVectors& normals, int lane, const Point<3>& p0,
              const Point<3>& p1, const Point<3>& p2) {
  const auto normal = Triangle<3>(p0, p1, p2).normal();
  normals.x[lane] = normal ? normal->value(0) : 0.;
  normals.y[lane] = normal ? normal->value(1) : 0.;
  normals.z[lane] = normal ? normal->value(2) : 0.;
}

// the unit normals of a fan triangle as it is (lane kCurrent) and with its
// fan corner moved to `moved_to` (the other lane): what Triangle::normal()
// answers, by its own fast path in two lanes (the same operations in the
// same order give the same bits), and from it where that path does not
// hold; 0 in a lane with no normal. A sum that gets 0 for a missing normal
// keeps its bits, as no sum of these ever is -0
template <int kCurrent>
LaneVectors normal_pair(const std::array<const Point<3>*, 3>& corners,
                        local_index_t fan_corner, const Point<3>& moved_to) {
  std::array<const Point<3>*, 3> moved = corners;
  moved[fan_corner] = &moved_to;
  Lanes p[3][3];
  for (int k = 0; k < 3; ++k) {
    for (index_t i = 0; i < 3; ++i) {
      const double now = corners[k]->value(i);
      const double then = moved[k]->value(i);
      p[k][i] = kCurrent == 0 ? Lanes{now, then} : Lanes{then, now};
    }
  }
  const auto c = Triangle<3>::first_corner_cross<Lanes>(p[0], p[1], p[2]);
  const Lanes one{1., 1.};
  const Lanes inverse = one / Lanes{std::sqrt(c.n2[0]), std::sqrt(c.n2[1])};
  LaneVectors normals{c.nx * inverse, c.ny * inverse, c.nz * inverse};
  for (int lane = 0; lane < 2; ++lane) {
    if (!Triangle<3>::is_first_corner_reliable(c.n2[lane], c.sides2[lane])) {
      const auto& t = lane == kCurrent ? corners : moved;
      set_lane(normals, lane, *t[0], *t[1], *t[2]);
    }
  }
  return normals;
}

}  // namespace

std::array<absl::optional<Vector<3>>, 2> SurfaceSimplifier::predicted_normals(
    index_t a, index_t b) const {
  // read in place: nothing changes the surface while a prediction is made
  const auto ends_fan = [this](index_t end, index_t other_end, auto current,
                               const auto& visit) {
    constexpr local_index_t next[3] = {1, 2, 0};
    constexpr local_index_t prev[3] = {2, 0, 1};
    const Point<3>& other_point = mesh_.point(other_end);
    const PolygonsAroundVertex& fan = mesh_.polygons_around_vertex(end);
    for (const PolygonVertex corner : fan) {
      const auto& corners = mesh_.polygon_vertices(corner.polygon_id);
      // the triangles on the edge vanish with the collapse: those whose
      // other corners hold the other end
      if (corners[next[corner.vertex_id]] == other_end ||
          corners[prev[corner.vertex_id]] == other_end) {
        continue;
      }
      visit(normal_pair<decltype(current)::value>(
          {{&mesh_.point(corners[0]), &mesh_.point(corners[1]),
            &mesh_.point(corners[2])}},
          corner.vertex_id, other_point));
    }
  };
  // lane 0 the prediction at a: a's triangles as they are, then b's with b
  // at a; lane 1 at b: b's as they are, then a's with a at b, which wait
  // for b's own
  LaneVectors sum{Lanes{0., 0.}, Lanes{0., 0.}, Lanes{0., 0.}};
  absl::InlinedVector<LaneVectors, 16> a_moved;
  const Lanes zero{0., 0.};
  ends_fan(a, b, std::integral_constant<int, 0>(),
           [&](const LaneVectors& normals) {
             sum.x += Lanes{normals.x[0], 0.};
             sum.y += Lanes{normals.y[0], 0.};
             sum.z += Lanes{normals.z[0], 0.};
             a_moved.push_back(normals);
           });
  ends_fan(b, a, std::integral_constant<int, 1>(),
           [&](const LaneVectors& normals) {
             sum.x += normals.x;
             sum.y += normals.y;
             sum.z += normals.z;
           });
  for (const LaneVectors& normals : a_moved) {
    sum.x += Lanes{0., normals.x[1]};
    sum.y += Lanes{0., normals.y[1]};
    sum.z += Lanes{0., normals.z[1]};
  }
  // normalised: refused at a length not above 1e-30, NaN included
  Lanes squares = zero;
  squares += sum.x * sum.x;
  squares += sum.y * sum.y;
  squares += sum.z * sum.z;
  const Lanes length{std::sqrt(squares[0]), std::sqrt(squares[1])};
  const LaneVectors unit{sum.x / length, sum.y / length, sum.z / length};
  std::array<absl::optional<Vector<3>>, 2> predictions;
  for (int lane = 0; lane < 2; ++lane) {
    if (length[lane] > 1e-30) {
      predictions[lane] = Vector<3>({unit.x[lane], unit.y[lane], unit.z[lane]});
    }
  }
  return predictions;
}

absl::optional<Vector<3>> SurfaceSimplifier::collapsed_vertex_normal(
    index_t kept, index_t moved) const {
  return predicted_normals(kept, moved)[0];
}

double SurfaceSimplifier::normal_deviation(const Vector<3>& a,
                                           const Vector<3>& b) {
  double dot = 0.;
  dot += a.value(0) * b.value(0);
  dot += a.value(1) * b.value(1);
  dot += a.value(2) * b.value(2);
  return 1. - dot;
}

}  // namespace varnel
