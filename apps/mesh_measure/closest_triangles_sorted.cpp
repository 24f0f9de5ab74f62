// ClosestTriangles without embree, which has no Windows build here: the
// triangles sorted by the low end of their x extent, and tried outwards
// from the query's x for as long as that extent alone leaves them within
// the best distance so far. The same answers as the hierarchy's: the exact
// minimum, ties to the smallest index.
#include "closest_triangles.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "closest_point_on_triangle.h"

namespace varnel {
namespace measure {
namespace {

// a bound below a distance passes a triangle over only when clearly above
// the best squared distance: it is exact but for a rounding or two
constexpr double kBoundSlack = 1 + 1e-9;

struct Box {
  Coordinates lo;
  Coordinates hi;
};

}  // namespace

struct ClosestTriangles::Scene {
  std::vector<index_t> order;  // triangles by the low x of their box
  std::vector<Box> boxes;      // in that order
  std::vector<double> high;    // the highest x of the boxes up to each
};

ClosestTriangles::ClosestTriangles(const MeshSnapshot& mesh) : mesh_(mesh) {
  if (mesh.triangles.empty()) {
    return;
  }
  scene_ = std::make_unique<Scene>();
  Scene& s = *scene_;
  std::vector<Box> boxes(mesh.triangles.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& corners = mesh.triangles[t];
    for (int axis = 0; axis < 3; ++axis) {
      const double a = mesh.points[corners[0]][axis];
      const double b = mesh.points[corners[1]][axis];
      const double c = mesh.points[corners[2]][axis];
      boxes[t].lo[axis] = std::min({a, b, c});
      boxes[t].hi[axis] = std::max({a, b, c});
    }
  }
  s.order.resize(boxes.size());
  std::iota(s.order.begin(), s.order.end(), index_t{0});
  std::stable_sort(s.order.begin(), s.order.end(), [&](index_t a, index_t b) {
    return boxes[a].lo[0] < boxes[b].lo[0];
  });
  s.boxes.reserve(boxes.size());
  s.high.reserve(boxes.size());
  for (const index_t t : s.order) {
    s.boxes.push_back(boxes[t]);
    s.high.push_back(s.high.empty() ? boxes[t].hi[0]
                                    : std::max(s.high.back(), boxes[t].hi[0]));
  }
}

ClosestTriangles::~ClosestTriangles() = default;

ClosestTriangles::Hit ClosestTriangles::closest(const Coordinates& point,
                                                index_t hint,
                                                bool with_normal_only,
                                                const PartFilter& only) const {
  if (!scene_) {
    return {};
  }
  const Scene& s = *scene_;
  double best_distance2 = std::numeric_limits<double>::infinity();
  index_t best = NO_ID;
  const auto distance2 = [&](index_t t) {
    const auto& corners = mesh_.triangles[t];
    return squared_distance_to_triangle(point, mesh_.points[corners[0]],
                                        mesh_.points[corners[1]],
                                        mesh_.points[corners[2]]);
  };
  if (hint != NO_ID && (!with_normal_only || mesh_.has_normal(hint)) &&
      only.passes(hint)) {
    best_distance2 = distance2(hint);
    best = hint;
  }
  const auto beyond = [&](double gap) {
    return gap > 0 && gap * gap > best_distance2 * kBoundSlack;
  };
  const auto visit = [&](std::size_t position) {
    const index_t t = s.order[position];
    if ((with_normal_only && !mesh_.has_normal(t)) || !only.passes(t)) {
      return;
    }
    const Box& box = s.boxes[position];
    double box_d2 = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const double gap = std::max(
          {box.lo[axis] - point[axis], 0., point[axis] - box.hi[axis]});
      box_d2 += gap * gap;
    }
    if (box_d2 > best_distance2 * kBoundSlack) {
      return;
    }
    const double d2 = distance2(t);
    if (d2 < best_distance2 || (d2 == best_distance2 && t < best)) {
      best_distance2 = d2;
      best = t;
    }
  };
  // right of the query the low ends rise: past one too far, all are; left
  // of it, none reaches higher than the highest end so far. Both gaps are
  // worked out as in the box test, so nothing it would let pass is left out
  const auto first_right =
      std::upper_bound(s.boxes.begin(), s.boxes.end(), point[0],
                       [](double x, const Box& box) { return x < box.lo[0]; });
  std::size_t right = static_cast<std::size_t>(first_right - s.boxes.begin());
  std::size_t left = right;
  bool right_open = right < s.boxes.size();
  bool left_open = left > 0;
  while (right_open || left_open) {
    if (right_open) {
      if (beyond(s.boxes[right].lo[0] - point[0])) {
        right_open = false;
      } else {
        visit(right);
        right_open = ++right < s.boxes.size();
      }
    }
    if (left_open) {
      if (beyond(point[0] - s.high[left - 1])) {
        left_open = false;
      } else {
        visit(--left);
        left_open = left > 0;
      }
    }
  }
  if (best == NO_ID) {
    return {};
  }
  return {std::sqrt(best_distance2), best};
}

}  // namespace measure
}  // namespace varnel
