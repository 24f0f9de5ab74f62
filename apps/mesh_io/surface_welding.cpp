/*
 * Turns a raw polygon mesh into a triangulated surface in which equal positions share one vertex.
 * weld_surface checks the points, splits polygons into triangles, drops those with two equal
 * corners and asks the Welder for the vertex numbers of the rest. The surface itself is built
 * last, when the final counts are known and the checks have passed. The report is filled along the
 * way.
 */
#include "surface_welding.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "file_problem.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "polygon_triangulation.h"
#include "position_hash.h"

namespace varnel {
namespace host {
namespace {

using Position = RawMesh::Position;

std::string coordinates(const Position& p) {
  return absl::StrCat(p[0], " ", p[1], " ", p[2]);
}

bool is_finite(const Position& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// the welded vertices, in order of first use; the set holds their indices
// only, hashed through their positions, which keeps it small in the cache
class Welder {
 public:
  // Hash and Equal keep a pointer to this object's positions_, so a Welder must stay where it was
  // constructed: in a copy, the set would still read the old object's positions. `points` is held
  // by reference and has to outlive it.
  explicit Welder(const std::vector<Position>& points)
      : points_(points),
        welded_(points.size(), NO_ID),
        ids_(0, Hash{&positions_}, Equal{&positions_}) {
    ids_.reserve(points.size());
  }

  // Looks up or assigns the welded number of a file vertex. If points 0 and 2 are both at A and
  // point 1 is at B, id(0) gives 0 and id(1) gives 1; id(2) appends A as candidate 2, finds it
  // equal to entry 0, removes it and returns 0. Later calls for the same vertex are answered from
  // welded_.
  index_t id(index_t vertex) {
    index_t& id = welded_[vertex];
    if (id == NO_ID) {
      // a candidate, taken back when the position is already there
      positions_.push_back(points_[vertex]);
      // The candidate has to be in positions_ before this call, because the set hashes and
      // compares indices by reading the positions behind them.
      const auto inserted =
          ids_.insert(static_cast<index_t>(positions_.size() - 1));
      if (!inserted.second) {
        positions_.pop_back();
      }
      id = *inserted.first;
    }
    return id;
  }

  const std::vector<Position>& positions() const { return positions_; }

 private:
  struct Hash {
    const std::vector<Position>* positions;
    std::size_t operator()(index_t id) const {
      return position_hash((*positions)[id]);
    }
  };
  struct Equal {
    const std::vector<Position>* positions;
    bool operator()(index_t a, index_t b) const {
      return (*positions)[a] == (*positions)[b];
    }
  };

  const std::vector<Position>& points_;
  // file vertex -> welded vertex, NO_ID until first used
  std::vector<index_t> welded_;
  std::vector<Position> positions_;
  absl::flat_hash_set<index_t, Hash, Equal> ids_;
};

}  // namespace

std::unique_ptr<TriangulatedSurface<3>> weld_surface(const RawMesh& mesh,
                                                     LoadReport& report) {
  const auto& points = mesh.points();
  if (points.size() >= NO_ID) {
    fail("too many vertices: ", points.size());
  }
  for (std::size_t v = 0; v < points.size(); ++v) {
    // Must precede welding: a NaN is unequal even to itself, so neither the corner comparison nor
    // the set could match such points.
    if (!is_finite(points[v])) {
      fail("vertex ", v, " has a non-finite coordinate (",
           coordinates(points[v]), ")");
    }
  }
  report = LoadReport{};
  report.nb_file_vertices = static_cast<index_t>(points.size());

  Welder welder(points);
  std::vector<std::array<index_t, 3>> triangles;
  triangles.reserve(mesh.nb_polygons());
  std::uint64_t nb_file_triangles = 0;
  const auto add = [&](index_t a, index_t b, index_t c) {
    // Counts dropped triangles too. It is 64 bits wide because the limit is tested only after the
    // loop.
    ++nb_file_triangles;
    // exact comparison, as welding does
    if (points[a] == points[b] || points[b] == points[c] ||
        points[c] == points[a]) {
      ++report.nb_dropped_triangles;
      return;
    }
    // A braced list is evaluated left to right, so a is numbered before b and b before c, which
    // keeps the vertex order reproducible.
    triangles.push_back({{welder.id(a), welder.id(b), welder.id(c)}});
  };
  TriangleList pieces;
  for (std::size_t p = 0; p < mesh.nb_polygons(); ++p) {
    const auto corners = mesh.polygon(p);
    // All corners are checked before any is used, as both add and triangulate_polygon work on the
    // points they refer to.
    for (const index_t corner : corners) {
      if (corner >= points.size()) {
        fail("polygon ", p, " has vertex index ", corner, ", out of range (",
             points.size(), " vertices)");
      }
    }
    if (corners.size() == 3) {
      add(corners[0], corners[1], corners[2]);
      continue;
    }
    triangulate_polygon(corners, points, pieces);
    for (const auto& t : pieces) {
      add(t[0], t[1], t[2]);
    }
  }
  if (nb_file_triangles >= NO_ID) {
    fail("too many triangles: ", nb_file_triangles);
  }
  report.nb_file_triangles = static_cast<index_t>(nb_file_triangles);
  // Kept apart from the test below so that a file without triangles and one whose triangles were
  // all dropped get different messages.
  if (nb_file_triangles == 0) {
    fail("the file has no triangles");
  }
  if (triangles.empty()) {
    fail("no triangles left: all ", nb_file_triangles,
         " have two corners at the same position");
  }

  const auto& positions = welder.positions();
  report.nb_welded_vertices = static_cast<index_t>(positions.size());
  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->reserve(report.nb_welded_vertices,
                   static_cast<index_t>(triangles.size()));
  builder->create_vertices(report.nb_welded_vertices);
  // Surface vertex v receives welded position v, the numbering the stored triangles already use.
  for (index_t v = 0; v < report.nb_welded_vertices; ++v) {
    builder->set_point(v, Point<3>{positions[v]});
  }
  for (const auto& triangle : triangles) {
    builder->create_triangle(triangle);
  }
  return surface;
}

}  // namespace host
}  // namespace varnel
