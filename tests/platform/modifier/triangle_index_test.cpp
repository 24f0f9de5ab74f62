// float boxes must hold the boxes they stand for, or the validity test
// would pass over a triangle that touches the fan; and the index's queries
// must find what a look at every triangle finds (and little more), through
// moves within a cell, to another cell or block or level, erasures and
// far-out triangles, wherever the surface lies
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/modifier/self_intersection/triangle_index.h"

namespace varnel {
namespace {

TEST(FloatBox, HoldsTheBoxItWasMadeFrom) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    double low;
    double high;
  } kCases[] = {
      {"zero", 0., 0.},
      {"between floats", 0.1, 1. / 3.},
      {"negative", -1. / 3., -0.1},
      {"tiny, below the floats' normal range", -1e-42, 1e-42},
      {"a float's rounding below 1e8", 1e8 + 3., 1e8 + 5.},
      {"beyond the floats' range", -1e300, 1e300},
      {"at the floats' largest", -kLargest, kLargest},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Box box{{{c.low, c.low, c.low}}, {{c.high, c.high, c.high}}};
    const FloatBox rounded = FloatBox::around(box);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_LE(static_cast<double>(rounded.min[axis]), c.low);
      EXPECT_GE(static_cast<double>(rounded.max[axis]), c.high);
    }
    EXPECT_TRUE(rounded.overlaps(FloatBox::around(
        Box{{{c.high, c.high, c.high}}, {{c.high, c.high, c.high}}})));
  }
}

// from a point near them, boxes keep a float's precision of their size
// however far out that point lies
TEST(FloatBox, FromAnOriginHoldsTheBoxAndKeepsItsSize) {
  const struct {
    const char* name;
    std::array<double, 3> origin;
  } kCases[] = {
      {"at the origin", {{0., 0., 0.}}},
      {"survey coordinates", {{6.1e5, 9.3e6, 0.}}},
      {"at 1e9", {{1e9, -1e9, 1e9}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // 2 cm wide, a few metres from the origin (the differences are exact:
    // the bounds are within a factor of two of the origin's coordinates)
    const std::array<double, 3> offset{{1. / 3., 2.7, -1.3}};
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
      box.min[axis] = c.origin[axis] + offset[axis];
      box.max[axis] = box.min[axis] + 0.02;
    }
    const FloatBox rounded = FloatBox::around(box, c.origin);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_LE(static_cast<double>(rounded.min[axis]),
                box.min[axis] - c.origin[axis]);
      EXPECT_GE(static_cast<double>(rounded.max[axis]),
                box.max[axis] - c.origin[axis]);
      // a few of a float's steps at that size wider, not metres
      EXPECT_LT(static_cast<double>(rounded.max[axis]) -
                    static_cast<double>(rounded.min[axis]),
                0.02 + 1e-6);
    }
  }
}

// the triangles a query must visit: those held whose boxes overlap the
// query's box, each grown by `slack` times its extent
std::set<index_t> overlapping(const fixtures::Surface& surface,
                              const std::set<index_t>& held, const Box& query,
                              double slack = 0.) {
  std::set<index_t> found;
  for (const index_t t : held) {
    const auto& v = surface.polygon_vertices(t);
    const std::array<const Point<3>*, 3> corners{
        {&surface.point(v[0]), &surface.point(v[1]), &surface.point(v[2])}};
    if (!corners[0]->is_finite() || !corners[1]->is_finite() ||
        !corners[2]->is_finite()) {
      continue;
    }
    Box box{corners[0]->values(), corners[0]->values()};
    for (const Point<3>* corner : corners) {
      for (int c = 0; c < 3; ++c) {
        box.min[c] = std::min(box.min[c], corner->value(c));
        box.max[c] = std::max(box.max[c], corner->value(c));
      }
    }
    // none without slack (an infinite extent times 0 is not 0)
    const double grow = slack == 0.
                            ? 0.
                            : slack * std::max({box.max[0] - box.min[0],
                                                box.max[1] - box.min[1],
                                                box.max[2] - box.min[2]});
    for (int c = 0; c < 3; ++c) {
      box.min[c] -= grow;
      box.max[c] += grow;
    }
    if (box.overlaps(query)) {
      found.insert(t);
    }
  }
  return found;
}

std::set<index_t> every_triangle(const fixtures::Surface& surface) {
  std::set<index_t> all;
  for (index_t t = 0; t < surface.nb_polygons(); ++t) {
    all.insert(t);
  }
  return all;
}

// the index's answer to the query, as a look at every triangle finds it:
// the same taken in steps (`nb_steps` before the visit), each triangle
// once, all held whose boxes overlap the query's, and beyond them only
// some within a step of the entries' boxes (a thousandth of a triangle's
// extent is more)
testing::AssertionResult answers(const TriangleIndex& index,
                                 const fixtures::Surface& surface,
                                 const std::set<index_t>& held,
                                 const Box& query, int nb_steps) {
  std::vector<index_t> visited;
  index.for_each_near(query, [&](index_t t) { visited.push_back(t); });
  TriangleIndex::Query steps(index, query);
  for (int step = 0; step < nb_steps; ++step) {
    steps.advance();
  }
  std::vector<index_t> in_steps;
  steps.visit([&](index_t t) { in_steps.push_back(t); });
  if (in_steps != visited) {
    return testing::AssertionFailure() << "other triangles in steps";
  }
  std::sort(visited.begin(), visited.end());
  if (std::adjacent_find(visited.begin(), visited.end()) != visited.end()) {
    return testing::AssertionFailure() << "a triangle visited twice";
  }
  const std::set<index_t> found(visited.begin(), visited.end());
  const std::set<index_t> expected = overlapping(surface, held, query);
  if (!std::includes(found.begin(), found.end(), expected.begin(),
                     expected.end())) {
    return testing::AssertionFailure() << "missed a triangle";
  }
  const std::set<index_t> near = overlapping(surface, held, query, 1. / 1024.);
  if (!std::includes(near.begin(), near.end(), found.begin(), found.end())) {
    return testing::AssertionFailure()
           << "visited " << found.size() << " triangles, " << near.size()
           << " near it";
  }
  return testing::AssertionSuccess();
}

TEST(TriangleIndex, FindsWhatALookAtEveryTriangleFinds) {
  // a jittered 16 x 16 sheet, then a triangle far out, one across
  // everything, a flat one and one with a corner at infinity
  std::mt19937 random(16);
  std::uniform_real_distribution<double> unit(-1., 1.);
  std::vector<Point<3>> points;
  std::vector<std::array<index_t, 3>> triangles;
  constexpr index_t kSide = 17;
  for (index_t j = 0; j < kSide; ++j) {
    for (index_t i = 0; i < kSide; ++i) {
      points.push_back(Point<3>{{i + 0.2 * unit(random), j + 0.2 * unit(random),
                                 0.3 * unit(random)}});
    }
  }
  for (index_t j = 0; j + 1 < kSide; ++j) {
    for (index_t i = 0; i + 1 < kSide; ++i) {
      const index_t v = j * kSide + i;
      triangles.push_back({{v, v + 1, v + kSide + 1}});
      triangles.push_back({{v, v + kSide + 1, v + kSide}});
    }
  }
  const auto add_triangle = [&](const Point<3>& a, const Point<3>& b,
                                const Point<3>& c) {
    const auto first = static_cast<index_t>(points.size());
    points.insert(points.end(), {a, b, c});
    triangles.push_back({{first, first + 1, first + 2}});
  };
  add_triangle(Point<3>{{1e300, 0, 0}}, Point<3>{{1e300, 1, 0}},
               Point<3>{{1e300, 0, 1}});
  add_triangle(Point<3>{{-50, -50, -1}}, Point<3>{{80, -40, 2}},
               Point<3>{{0, 90, 0}});
  add_triangle(Point<3>{{3, 3, 1}}, Point<3>{{4, 4, 1}}, Point<3>{{5, 5, 1}});
  add_triangle(Point<3>{{2, 2, 0}},
               Point<3>{{std::numeric_limits<double>::infinity(), 2, 0}},
               Point<3>{{2, 3, 0}});
  // an extent beyond the doubles': too large for any cell
  add_triangle(Point<3>{{-1.5e308, 0, 0}}, Point<3>{{1.5e308, 1, 0}},
               Point<3>{{0, 0, 1}});
  auto surface = fixtures::make_surface(points, triangles);
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);

  TriangleIndex index;
  index.rebuild(*surface);
  std::set<index_t> held = every_triangle(*surface);
  const auto check_queries = [&] {
    std::uniform_real_distribution<double> where(-3., kSide + 3.);
    std::uniform_real_distribution<double> size(0., 4.);
    for (int q = 0; q < 60; ++q) {
      Box query{{{where(random), where(random), unit(random)}}, {}};
      const double extent = q % 10 == 0 ? 40. * size(random) : size(random);
      for (int c = 0; c < 3; ++c) {
        query.max[c] = query.min[c] + extent * (0.5 + 0.5 * unit(random));
      }
      if (q == 0) {
        query = {{{1e300, 0, 0}}, {{1e300, 0.5, 0.5}}};
      }
      // a triangle's own box: those that share a corner touch it exactly
      if (q % 7 == 3) {
        const auto& v = surface->polygon_vertices(static_cast<index_t>(q));
        query = Box::around({{&surface->point(v[0]), &surface->point(v[1]),
                              &surface->point(v[2])}});
      }
      ASSERT_TRUE(answers(index, *surface, held, query, q % 5))
          << "query " << q;
    }
  };
  check_queries();
  // moves of every size: a thousandth of a triangle stays in its cell, a
  // few triangles reach another block, a hundred another level
  std::uniform_int_distribution<index_t> pick(0, kSide * kSide - 1);
  const double kMoves[] = {1e-3, 0.3, 3., 100.};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    for (int m = 0; m < 20; ++m) {
      const index_t v = pick(random);
      const double by = kMoves[(round + m) % 4];
      builder->set_point(
          v, surface->point(v) + Point<3>{{by * unit(random), by * unit(random),
                                           by * unit(random)}});
      for (const auto& corner : surface->polygons_around_vertex(v)) {
        if (held.count(corner.polygon_id) != 0) {
          index.insert(*surface, corner.polygon_id);
        }
      }
    }
    // some out, some back in at their current corners
    std::uniform_int_distribution<index_t> any(0, surface->nb_polygons() - 1);
    for (int e = 0; e < 10; ++e) {
      const index_t t = any(random);
      if (e % 3 == 0) {
        index.insert(*surface, t);
        held.insert(t);
      } else {
        index.erase(t);
        held.erase(t);
      }
    }
    check_queries();
    ASSERT_FALSE(HasFatalFailure());
  }
  // the sheet grown 64 times over: its triangles leave their levels, whose
  // tables of blocks empty and are made smaller
  for (index_t v = 0; v < kSide * kSide; ++v) {
    builder->set_point(v, surface->point(v) * 64.);
  }
  for (const index_t t : held) {
    index.insert(*surface, t);
  }
  check_queries();
}

// survey and scan data lie far from the origin, with triangles of a few
// centimetres: a triangle's box finds its neighbours there as at the
// origin, not every triangle within a float's step (a metre at 1e7)
TEST(TriangleIndex, FindsAsFewWhereverTheSurfaceLies) {
  const struct {
    const char* name;
    Point<3> centre;
  } kCases[] = {
      {"at the origin", Point<3>{{0., 0., 0.}}},
      {"survey coordinates", Point<3>{{6.1e5, 9.3e6, 0.}}},
      {"at 1e9", Point<3>{{1e9, -1e9, 1e9}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // a jittered sheet of 2 cm squares, 60 cm across
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    auto surface = fixtures::grid(30, 30, 0.02);
    auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
    for (index_t v = 0; v < surface->nb_vertices(); ++v) {
      builder->set_point(
          v, surface->point(v) + c.centre +
                 Point<3>{{jitter(random), jitter(random), jitter(random)}});
    }
    TriangleIndex index;
    index.rebuild(*surface);
    const std::set<index_t> held = every_triangle(*surface);
    const auto check_own_boxes = [&] {
      for (index_t t = 0; t < surface->nb_polygons(); t += 7) {
        const auto& v = surface->polygon_vertices(t);
        const Box own =
            Box::around({{&surface->point(v[0]), &surface->point(v[1]),
                          &surface->point(v[2])}});
        ASSERT_TRUE(answers(index, *surface, held, own, t % 4))
            << "triangle " << t;
      }
    };
    check_own_boxes();
    // moved by a few millimetres, placed again
    for (index_t v = 0; v < surface->nb_vertices(); v += 5) {
      builder->set_point(
          v, surface->point(v) +
                 Point<3>{{jitter(random), jitter(random), jitter(random)}});
      for (const auto& corner : surface->polygons_around_vertex(v)) {
        index.insert(*surface, corner.polygon_id);
      }
    }
    check_own_boxes();
  }
}

}  // namespace
}  // namespace varnel
