#include "weld/polygon_triangulation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "mesh_files.h"
#include "self_intersections.h"

namespace varnel {
namespace host {
namespace {

using Position = std::array<double, 3>;
using testing::ElementsAre;

// a polygon in a plane: its corners in order, corner i is point i
struct Polygon {
  std::vector<Position> points;

  std::vector<index_t> corners() const {
    std::vector<index_t> corners(points.size());
    for (index_t i = 0; i < corners.size(); ++i) {
      corners[i] = i;
    }
    return corners;
  }
};

Position cross(const Position& o, const Position& a, const Position& b) {
  const Position u{{a[0] - o[0], a[1] - o[1], a[2] - o[2]}};
  const Position v{{b[0] - o[0], b[1] - o[1], b[2] - o[2]}};
  return {{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
           u[0] * v[1] - u[1] * v[0]}};
}

double dot(const Position& a, const Position& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// the plane's points (x, y) placed in space by a map that keeps areas
using Placement = Position (*)(double x, double y);
Position flat(double x, double y) { return {{x, y, 0}}; }
// tilted about the x axis, 3-4-5, and moved off the origin
Position tilted(double x, double y) {
  return {{x + 7, 0.6 * y - 3, 0.8 * y + 2}};
}

Polygon placed(const std::vector<std::array<double, 2>>& plane,
               Placement place) {
  Polygon polygon;
  for (const auto& p : plane) {
    polygon.points.push_back(place(p[0], p[1]));
  }
  return polygon;
}

// `teeth` teeth 1 wide and 9 high, 1 apart, on a bar 1 high: counter-
// clockwise, 4 * teeth corners, area 11 * teeth - 1
std::vector<std::array<double, 2>> comb(int teeth) {
  std::vector<std::array<double, 2>> corners{{{0, 0}}, {{2. * teeth - 1, 0}}};
  for (int i = teeth - 1; i >= 0; --i) {
    corners.push_back({{2. * i + 1, 10}});
    corners.push_back({{2. * i, 10}});
    if (i > 0) {
      corners.push_back({{2. * i, 1}});
      corners.push_back({{2. * i - 1, 1}});
    }
  }
  return corners;
}

// `tips` tips at radius 10 and notches at radius 4 between them
std::vector<std::array<double, 2>> star(int tips) {
  std::vector<std::array<double, 2>> corners;
  for (int i = 0; i < 2 * tips; ++i) {
    const double angle = M_PI * i / tips;
    const double radius = i % 2 == 0 ? 10 : 4;
    corners.push_back({{radius * std::cos(angle), radius * std::sin(angle)}});
  }
  return corners;
}

std::vector<std::array<double, 2>> regular(int nb_corners) {
  std::vector<std::array<double, 2>> corners;
  for (int i = 0; i < nb_corners; ++i) {
    const double angle = 2 * M_PI * i / nb_corners;
    corners.push_back({{1000 * std::cos(angle), 1000 * std::sin(angle)}});
  }
  return corners;
}

// a square with a square hole, joined to the outside by a slit: two corners
// at each end of the slit; area 12
std::vector<std::array<double, 2>> slit_to_a_hole() {
  return {{{0, 0}}, {{4, 0}}, {{4, 4}}, {{2, 4}}, {{2, 3}}, {{3, 3}},
          {{3, 1}}, {{1, 1}}, {{1, 3}}, {{2, 3}}, {{2, 4}}, {{0, 4}}};
}

std::vector<std::array<double, 2>> reversed(
    std::vector<std::array<double, 2>> corners) {
  std::reverse(corners.begin(), corners.end());
  return corners;
}

// twice the signed area of the plane's polygon, by the shoelace
double twice_area(const std::vector<std::array<double, 2>>& corners) {
  double twice = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const auto& p = corners[i];
    const auto& q = corners[(i + 1) % corners.size()];
    twice += p[0] * q[1] - p[1] * q[0];
  }
  return twice;
}

// the polygon's newell normal, its length twice the area
Position normal_of(const Polygon& polygon) {
  Position normal{{0, 0, 0}};
  const std::size_t n = polygon.points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Position c = cross(Position{{0, 0, 0}}, polygon.points[i],
                             polygon.points[(i + 1) % n]);
    for (int k = 0; k < 3; ++k) {
      normal[k] += c[k];
    }
  }
  return normal;
}

// the times a chain of sides or edges goes from one point to another, less
// the times it goes back, for every pair it joins either way
using Flow = std::map<std::pair<Position, Position>, int>;

void add_side(Flow& flow, const Position& from, const Position& to) {
  if (--flow[{to, from}] == 0) {
    flow.erase({to, from});
  }
  if (++flow[{from, to}] == 0) {
    flow.erase({from, to});
  }
}

// a cut of a simple polygon: n - 2 triangles over its corners, each turned
// as the polygon, none flat, their areas summing to the polygon's, whose
// edges go round the polygon's sides as the sides do (an edge inside is
// gone along once each way); and no two triangles meet beyond their shared
// corners and sides (CGAL's exact test)
void expect_cut_inside(const Polygon& polygon, double area) {
  const auto corners = polygon.corners();
  TriangleList triangles;
  triangulate_polygon(corners, polygon.points, triangles);
  ASSERT_EQ(triangles.size(), corners.size() - 2);
  const Position normal = normal_of(polygon);
  const double length = std::sqrt(dot(normal, normal));
  double sum = 0;
  Flow sides;
  Flow edges;
  for (const auto& t : triangles) {
    const double twice = dot(cross(polygon.points[t[0]], polygon.points[t[1]],
                                   polygon.points[t[2]]),
                             normal) /
                         length;
    EXPECT_GT(twice, 1e-9 * area)
        << "flat or folded: " << t[0] << " " << t[1] << " " << t[2];
    sum += twice / 2;
    for (int c = 0; c < 3; ++c) {
      add_side(edges, polygon.points[t[c]], polygon.points[t[(c + 1) % 3]]);
    }
  }
  EXPECT_NEAR(sum, area, 1e-12 * area);
  for (std::size_t i = 0; i < corners.size(); ++i) {
    add_side(sides, polygon.points[i],
             polygon.points[(i + 1) % corners.size()]);
  }
  EXPECT_EQ(edges, sides);
  std::vector<Point<3>> points;
  for (const auto& p : polygon.points) {
    points.push_back(Point<3>{p});
  }
  const auto surface = fixtures::make_surface(
      points,
      std::vector<std::array<index_t, 3>>(triangles.begin(), triangles.end()));
  EXPECT_EQ(checks::count_intersecting_pairs(*surface), 0u);
}

TEST(TriangulatePolygon, CutsEverySimplePolygonInsideWhateverItsCornerCount) {
  const std::vector<std::array<double, 2>> ell{{{2, 0}}, {{2, 1}}, {{1, 1}},
                                               {{1, 2}}, {{0, 2}}, {{0, 0}}};
  // corners between corners: flat turns that no triangle may take
  const std::vector<std::array<double, 2>> square_with_midpoints{
      {{0, 0}}, {{1, 0}}, {{2, 0}}, {{2, 1}},
      {{2, 2}}, {{1, 2}}, {{0, 2}}, {{0, 1}}};
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> corners;
    Placement place;
  };
  const Case cases[] = {
      {"ell", ell, flat},
      {"square with midpoints", square_with_midpoints, flat},
      {"comb of 20 corners", comb(5), flat},
      {"square with a slit to a hole", slit_to_a_hole(), flat},
      {"square with a slit to a hole in a tilted plane", slit_to_a_hole(),
       tilted},
      {"comb of 120 corners", comb(30), flat},
      {"comb of 120 corners, clockwise", reversed(comb(30)), flat},
      {"comb of 120 corners in a tilted plane", comb(30), tilted},
      {"comb of 2000 corners", comb(500), flat},
      {"star of 150 corners", star(75), flat},
      {"star of 150 corners in a tilted plane", star(75), tilted},
      {"regular polygon of 200 corners", regular(200), flat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(absl::StrCat(c.name, ": ", c.corners.size(), " corners"));
    expect_cut_inside(placed(c.corners, c.place),
                      std::fabs(twice_area(c.corners)) / 2);
  }
}

TEST(TriangulatePolygon, CutsAConvexPolygonFromItsLastCorner) {
  // as ear clipping does, the first ear each time: quads keep the cut they
  // have always had
  const Polygon quad{{{{0, 0, 0}}, {{1, 0, 0}}, {{1, 1, 0}}, {{0, 1, 0}}}};
  TriangleList triangles;
  triangulate_polygon(quad.corners(), quad.points, triangles);
  using Triangle = std::array<index_t, 3>;
  EXPECT_THAT(triangles, ElementsAre(Triangle{{3, 0, 1}}, Triangle{{1, 2, 3}}));
  const Polygon pentagon = placed(regular(5), flat);
  triangulate_polygon(pentagon.corners(), pentagon.points, triangles);
  EXPECT_THAT(triangles, ElementsAre(Triangle{{4, 0, 1}}, Triangle{{4, 1, 2}},
                                     Triangle{{2, 3, 4}}));
}

TEST(PolygonShape, TellsConvexSimpleAndNotSimpleApart) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> corners;
    PolygonShape shape;
  };
  const Case cases[] = {
      {"square",
       {{{0, 0}}, {{1, 0}}, {{1, 1}}, {{0, 1}}},
       PolygonShape::convex},
      {"square, clockwise",
       {{{0, 0}}, {{0, 1}}, {{1, 1}}, {{1, 0}}},
       PolygonShape::convex},
      {"regular polygon of 200 corners", regular(200), PolygonShape::convex},
      {"square with a corner on a side",
       {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{2, 2}}, {{0, 2}}},
       PolygonShape::simple},
      {"comb of 120 corners", comb(30), PolygonShape::simple},
      {"star of 150 corners", star(75), PolygonShape::simple},
      {"bow tie",
       {{{0, 0}}, {{1, 1}}, {{1, 0}}, {{0, 1}}},
       PolygonShape::not_simple},
      // every corner turns left, but the sides go round twice
      {"pentagram",
       {regular(5)[0], regular(5)[2], regular(5)[4], regular(5)[1],
        regular(5)[3]},
       PolygonShape::not_simple},
      // sides that touch but do not cross bound an area all the same
      {"square with a slit to a hole", slit_to_a_hole(), PolygonShape::simple},
      {"spike back along a side",
       {{{0, 0}}, {{2, 0}}, {{1, 0}}, {{1, 1}}},
       PolygonShape::simple},
      {"two squares meeting at a corner",
       {{{0, 0}},
        {{1, 0}},
        {{1, 1}},
        {{2, 1}},
        {{2, 2}},
        {{1, 2}},
        {{1, 1}},
        {{0, 1}}},
       PolygonShape::simple},
      // touching, but the second square the wrong way round
      {"two squares meeting at a corner, one turned",
       {{{0, 0}},
        {{1, 0}},
        {{1, 1}},
        {{1, 2}},
        {{2, 2}},
        {{2, 1}},
        {{1, 1}},
        {{0, 1}}},
       PolygonShape::not_simple},
      {"square gone round twice",
       {{{0, 0}},
        {{1, 0}},
        {{1, 1}},
        {{0, 1}},
        {{0, 0}},
        {{1, 0}},
        {{1, 1}},
        {{0, 1}}},
       PolygonShape::not_simple},
      {"all on one line",
       {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{3, 0}}},
       PolygonShape::not_simple},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Polygon polygon = placed(c.corners, tilted);
    EXPECT_EQ(polygon_shape(polygon.corners(), polygon.points), c.shape);
    // cut all the same, in the file's order
    if (c.shape == PolygonShape::not_simple) {
      TriangleList triangles;
      triangulate_polygon(polygon.corners(), polygon.points, triangles);
      EXPECT_EQ(triangles.size(), c.corners.size() - 2);
      EXPECT_EQ(triangles[0], (std::array<index_t, 3>{{0, 1, 2}}));
    }
  }
}

// an OBJ of the polygons, each in the plane z = 0 from its own points
std::string obj_of(
    const std::vector<std::vector<std::array<double, 2>>>& polygons) {
  std::string text;
  std::size_t nb_points = 0;
  for (const auto& polygon : polygons) {
    std::string face = "f";
    for (const auto& p : polygon) {
      absl::StrAppend(&text, "v ", p[0], " ", p[1], " 0\n");
      absl::StrAppend(&face, " ", ++nb_points);
    }
    absl::StrAppend(&text, face, "\n");
  }
  return text;
}

std::unique_ptr<fixtures::Surface> load_obj(const std::string& text,
                                            LoadReport& report) {
  std::ofstream("polygons.obj") << text;
  return load_surface("polygons.obj", &report);
}

TEST(LoadSurface, CutsAPolygonOfManyCornersInside) {
  fixtures::ScopedWorkingDirectory directory;
  LoadReport report;
  const auto surface = load_obj(obj_of({comb(30)}), report);
  EXPECT_EQ(report.nb_triangulated_polygons, 1u);
  EXPECT_EQ(surface->nb_polygons(), 118u);
  EXPECT_EQ(checks::count_intersecting_pairs(*surface), 0u);
  double area = 0;
  for (index_t t = 0; t < surface->nb_polygons(); ++t) {
    const auto& v = surface->polygon_vertices(t);
    area += cross(surface->point(v[0]).values(), surface->point(v[1]).values(),
                  surface->point(v[2]).values())[2] /
            2;
  }
  EXPECT_EQ(area, 11 * 30 - 1);
  EXPECT_THAT(report.warnings, testing::IsEmpty());
}

TEST(LoadSurface, SaysOnOneLineWhichPolygonsAreNotSimple) {
  fixtures::ScopedWorkingDirectory directory;
  const std::vector<std::array<double, 2>> square{
      {{0, 0}}, {{1, 0}}, {{1, 1}}, {{0, 1}}};
  const std::vector<std::array<double, 2>> bow_tie{
      {{0, 0}}, {{1, 1}}, {{1, 0}}, {{0, 1}}};
  const auto pentagon = regular(5);
  const std::vector<std::array<double, 2>> pentagram{
      pentagon[0], pentagon[2], pentagon[4], pentagon[1], pentagon[3]};
  LoadReport report;
  load_obj(obj_of({square, comb(30), bow_tie}), report);
  EXPECT_THAT(report.warnings,
              ElementsAre("polygon 2 (4 corners) is not simple in its plane "
                          "(sides cross, or bound no area once round): cut "
                          "as a fan, whose triangles may overlap"));
  load_obj(obj_of({square, pentagram, slit_to_a_hole(), bow_tie}), report);
  EXPECT_THAT(report.warnings,
              ElementsAre("2 polygons are not simple in their plane (sides "
                          "cross, or bound no area once round), the first "
                          "polygon 1 (5 corners): cut as fans, whose "
                          "triangles may overlap"));
  EXPECT_EQ(report.nb_triangulated_polygons, 4u);
}

}  // namespace
}  // namespace host
}  // namespace varnel
