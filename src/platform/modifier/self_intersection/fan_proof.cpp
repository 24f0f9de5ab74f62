#include "platform/modifier/self_intersection/fan_proof.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/modifier/self_intersection/orientation_along.h"
#include "platform/modifier/self_intersection/plane_filter.h"
#include "platform/modifier/self_intersection/shortcut_checks.h"

// The proof. Seen along one axis (that coordinate dropped, so the others
// stay exact), each triangle (p, x, y) of the fan is the angle from x to y
// around p. When all of them turn the same way (exact orientations) and
// the ring of sides (x, y) is one cycle that winds once around p, or one
// chain that winds less than once, these angles follow one another
// without overlapping: two triangles' views meet only at p and along a
// side (p, x) that both hold, so the triangles themselves, each seen one
// to one, meet only there too. None is degenerate (each turns strictly)
// and no two hold the same three corners (their sides differ), so every
// pair of the fan answers false, as the pair tests would work out one by
// one.

namespace varnel {
namespace {

// larger fans are left to the pair tests
constexpr std::size_t kMaxProvenFan = 64;

// the axis the fan faces most, to see it along (any axis would be sound);
// false when its sides' normals cancel out
inline bool facing_axis(const MovedTriangles& moved, const Point<3>& point,
                        int& axis) {
  std::array<double, 3> normal{{0., 0., 0.}};
  for (const MovedTriangle& m : moved) {
    const plane_filter::Vec side =
        plane_filter::cross(plane_filter::minus(*m.far_points[0], point),
                            plane_filter::minus(*m.far_points[1], point));
    for (int c = 0; c < 3; ++c) {
      normal[c] += side[c];
    }
  }
  axis = main_axis(normal);
  return std::fabs(normal[axis]) > 0.;
}

// the way every triangle turns seen along `axis`: 0 when one is seen flat
// or two turn apart
inline int common_turn(const MovedTriangles& moved, const Point<3>& point,
                       int axis) {
  int turn = 0;
  for (const MovedTriangle& m : moved) {
    const int s =
        orientation_along(axis, point, *m.far_points[0], *m.far_points[1]);
    if (s == 0 || (turn != 0 && s != turn)) {
      return 0;
    }
    turn = s;
  }
  return turn;
}

// each far corner starts one side (x, y) and ends one: the sides make
// cycles and chains, as many chains as corners that start but end none.
// false when two sides start from one corner or end in one
inline bool count_chains(const MovedTriangles& moved, std::size_t& nb_chains) {
  const std::size_t n = moved.size();
  // padded to whole fours with an id no corner has
  std::array<index_t, kMaxProvenFan> from;
  std::array<index_t, kMaxProvenFan> to;
  from.fill(NO_ID);
  to.fill(NO_ID);
  for (std::size_t i = 0; i < n; ++i) {
    from[i] = moved[i].far[0];
    to[i] = moved[i].far[1];
  }
  // every pair without a branch on the answers, which are not
  // foreseeable: four at a time, the matches as bits
  nb_chains = 0;
  bool repeated = false;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t same_from = 0;
    std::uint64_t same_to = 0;
    std::uint64_t ends_one = 0;
#if defined(__SSE2__)
    const __m128i start = _mm_set1_epi32(static_cast<int>(from[i]));
    const __m128i end = _mm_set1_epi32(static_cast<int>(to[i]));
    for (std::size_t j = 0; j < n; j += 4) {
      const __m128i starts =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(&from[j]));
      const __m128i ends =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(&to[j]));
      const auto bits = [](__m128i equal) {
        return static_cast<std::uint64_t>(
            _mm_movemask_ps(_mm_castsi128_ps(equal)));
      };
      same_from |= bits(_mm_cmpeq_epi32(starts, start)) << j;
      same_to |= bits(_mm_cmpeq_epi32(ends, end)) << j;
      ends_one |= bits(_mm_cmpeq_epi32(ends, start));
    }
#else
    for (std::size_t j = 0; j < n; ++j) {
      same_from |= std::uint64_t{from[j] == from[i]} << j;
      same_to |= std::uint64_t{to[j] == to[i]} << j;
      ends_one |= to[j] == from[i];
    }
#endif
    repeated |= ((same_from | same_to) & ~(std::uint64_t{1} << i)) != 0;
    nb_chains += ends_one == 0;
  }
  return !repeated;
}

// how many angles hold a ray from p: an angle from x to y, turning
// positively by less than a half turn, holds the ray along +first when x
// is at or below p in `second` and y above it (`across` second, rising),
// which compares coordinates only. The count is how many times the ring
// winds around p
inline std::size_t windings(const MovedTriangles& moved, const Point<3>& point,
                            int across, bool rising) {
  const double at = point.value(across);
  std::size_t count = 0;
  for (const MovedTriangle& m : moved) {
    const double x = m.far_points[0]->value(across);
    const double y = m.far_points[1]->value(across);
    count += rising ? (x <= at && y > at) : (x >= at && y < at);
  }
  return count;
}

bool proven_apart(const MovedTriangles& moved, const Point<3>& point) {
  if (moved.size() > kMaxProvenFan) {
    return false;
  }
  int axis;
  if (!facing_axis(moved, point, axis)) {
    return false;
  }
  const int turn = common_turn(moved, point, axis);
  if (turn == 0) {
    return false;
  }
  std::size_t nb_chains;
  if (!count_chains(moved, nb_chains) || nb_chains > 1) {
    return false;  // two sides from one corner or into one, or two chains
  }
  // the two coordinates seen, in the order that makes the turns positive
  int first = axis == 2 ? 0 : axis + 1;
  int second = first == 2 ? 0 : first + 1;
  if (turn < 0) {
    std::swap(first, second);  // a mirror: every turn changes sign
  }
  if (nb_chains == 0) {
    return windings(moved, point, second, true) == 1;  // one cycle, once
  }
  // one chain, and no cycle: some ray that no angle holds. -first is held
  // by falling in `second`, +second by falling in `first`, -second by
  // rising
  return windings(moved, point, second, true) == 0 ||
         windings(moved, point, second, false) == 0 ||
         windings(moved, point, first, false) == 0 ||
         windings(moved, point, first, true) == 0;
}

}  // namespace

bool fan_parts_itself(const MovedTriangles& moved, const Point<3>& point) {
  const bool parted = proven_apart(moved, point);
  if (kCheckShortcuts && parted) {
    for (std::size_t i = 0; i < moved.size(); ++i) {
      for (std::size_t j = i + 1; j < moved.size(); ++j) {
        check_shortcut(!triangles_meet_beyond_shared(moved[i].indexed(),
                                                     moved[j].indexed()),
                       "fan_parts_itself");
      }
    }
  }
  return parted;
}

}  // namespace varnel
