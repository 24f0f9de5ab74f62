#include "polygon_triangulation.h"

#include <cmath>
#include <cstddef>

namespace varnel {
namespace host {
namespace {

// ear clipping costs up to the cube of the corner count
constexpr std::size_t kMaxEarClippedCorners = 64;

struct Point2 {
  double x;
  double y;
};

double cross(const Point2& o, const Point2& a, const Point2& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// p inside or on the border of the counter-clockwise triangle (a, b, c)
bool in_triangle(const Point2& p, const Point2& a, const Point2& b,
                 const Point2& c) {
  return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

// the polygon's corners projected on the plane of its newell normal,
// dropping the normal's largest axis and keeping the orientation
// counter-clockwise; empty when the normal vanishes
absl::InlinedVector<Point2, 16> project(
    absl::Span<const index_t> corners,
    const std::vector<std::array<double, 3>>& points) {
  std::array<double, 3> normal{{0, 0, 0}};
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& p = points[corners[i]];
    const auto& q = points[corners[(i + 1) % n]];
    normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
    normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
    normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a) {
    if (std::fabs(normal[a]) > std::fabs(normal[axis])) {
      axis = a;
    }
  }
  absl::InlinedVector<Point2, 16> projected;
  if (!(std::fabs(normal[axis]) > 0)) {
    return projected;
  }
  const int u = (axis + 1) % 3;
  const int v = (axis + 2) % 3;
  const bool flip = normal[axis] < 0;
  projected.reserve(n);
  for (const index_t corner : corners) {
    const auto& p = points[corner];
    projected.push_back({flip ? p[v] : p[u], flip ? p[u] : p[v]});
  }
  return projected;
}

void fan(absl::Span<const index_t> corners, TriangleList& triangles) {
  for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
    triangles.push_back({{corners[0], corners[i], corners[i + 1]}});
  }
}

}  // namespace

void triangulate_polygon(absl::Span<const index_t> corners,
                         const std::vector<std::array<double, 3>>& points,
                         TriangleList& triangles) {
  triangles.clear();
  if (corners.size() == 3) {
    triangles.push_back({{corners[0], corners[1], corners[2]}});
    return;
  }
  if (corners.size() > kMaxEarClippedCorners) {
    fan(corners, triangles);
    return;
  }
  const auto projected = project(corners, points);
  if (projected.empty()) {
    fan(corners, triangles);
    return;
  }
  // positions in `corners` of the corners still to clip
  absl::InlinedVector<std::size_t, 16> left(corners.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = i;
  }
  while (left.size() > 3) {
    const std::size_t n = left.size();
    std::size_t ear = n;
    for (std::size_t i = 0; i < n && ear == n; ++i) {
      const Point2& a = projected[left[(i + n - 1) % n]];
      const Point2& b = projected[left[i]];
      const Point2& c = projected[left[(i + 1) % n]];
      if (!(cross(a, b, c) > 0)) {
        continue;  // reflex or flat corner
      }
      bool empty = true;
      for (std::size_t j = 0; j < n && empty; ++j) {
        if (j == i || j == (i + 1) % n || j == (i + n - 1) % n) {
          continue;
        }
        empty = !in_triangle(projected[left[j]], a, b, c);
      }
      if (empty) {
        ear = i;
      }
    }
    if (ear == n) {
      ear = 1 % n;  // no ear: clip anyway, as a fan would
    }
    triangles.push_back({{corners[left[(ear + n - 1) % n]], corners[left[ear]],
                          corners[left[(ear + 1) % n]]}});
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(ear));
  }
  triangles.push_back({{corners[left[0]], corners[left[1]], corners[left[2]]}});
}

}  // namespace host
}  // namespace varnel
