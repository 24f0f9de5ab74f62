#include "surface_distance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "parallel_chunks.h"
#include "surface_topology.h"
#include "vector3.h"

namespace varnel {
namespace measure {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Changing this changes the area samples too, since each chunk seeds its own generator from its
// index.
constexpr std::size_t kChunkSize = 2048;
constexpr std::uint64_t kSeed = 0x5eed5a3b1e5ULL;

// a double in [0, 1) from the top 53 bits: unlike the standard
// distributions, the same on every standard library
double unit_random(std::mt19937_64& random) {
  // The shift leaves 53 bits, which a double holds exactly; scaled by 2^-53, the largest result is
  // 1 - 2^-53, still below 1.
  return double(random() >> 11) * (1. / 9007199254740992.);
}

V3 corner(const MeshSnapshot& mesh, index_t t, int i) {
  return to_v3(mesh.points[mesh.triangles[t][i]]);
}

double triangle_area(const MeshSnapshot& mesh, index_t t) {
  const V3 a = corner(mesh, t, 0);
  const V3 u = corner(mesh, t, 1) - a;
  const V3 v = corner(mesh, t, 2) - a;
  // Half the length of the cross product of two sides; hypot avoids overflow from squaring its
  // components.
  return 0.5 * std::hypot(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z,
                          u.x * v.y - u.y * v.x);
}

// 21 bits of each coordinate within the box, interleaved: points close in
// this order are close in space
std::uint64_t morton_code(const V3& p, const BoundingBox& box) {
  // Moves bit i to bit 3i, leaving two free bits after each for the other axes: binary 11 becomes
  // 1001.
  const auto spread = [](std::uint64_t x) {
    x &= 0x1fffff;
    x = (x | x << 32) & 0x1f00000000ffffULL;
    x = (x | x << 16) & 0x1f0000ff0000ffULL;
    x = (x | x << 8) & 0x100f00f00f00f00fULL;
    x = (x | x << 4) & 0x10c30c30c30c30c3ULL;
    x = (x | x << 2) & 0x1249249249249249ULL;
    return x;
  };
  // All axes are divided by the longest side, so cells are cubes. The floor keeps a box of a
  // single point from dividing 0 by 0; its points all get code 0.
  const double extent = std::max(box.extent(), 1e-300);
  const auto cell = [&](double c, double lo) {
    return std::uint64_t(std::clamp((c - lo) / extent, 0., 1.) * 2097151.);
  };
  return spread(cell(p.x, box.lo[0])) | spread(cell(p.y, box.lo[1])) << 1 |
         spread(cell(p.z, box.lo[2])) << 2;
}

// maximum and sum per chunk, combined in chunk order: the figures then do
// not depend on which thread ran which chunk
struct ChunkFigures {
  double max = 0;
  double sum = 0;
};

void add_chunks(const std::vector<ChunkFigures>& chunks,
                OneSidedDistance& distance, double& sum) {
  for (const ChunkFigures& chunk : chunks) {
    distance.max = std::max(distance.max, chunk.max);
    sum += chunk.sum;
  }
}

}  // namespace

index_t area_samples_for(std::size_t nb_input_triangles) {
  return index_t(std::clamp<std::size_t>(nb_input_triangles, 10000, 1000000));
}

OneSidedDistance one_sided_distance(const MeshSnapshot& from,
                                    const ClosestTriangles& to,
                                    const MeasureOptions& options,
                                    std::vector<float>* vertex_distances) {
  OneSidedDistance distance;
  const std::size_t nb_vertices = from.points.size();
  std::vector<double> cumulative(from.triangles.size());
  double total = 0;
  for (std::size_t t = 0; t < from.triangles.size(); ++t) {
    total += triangle_area(from, index_t(t));
    cumulative[t] = total;
  }
  // Without any area there is no triangle to draw from, so just the vertices are sampled.
  const std::size_t nb_area_samples =
      total > 0 ? std::size_t(options.nb_area_samples) : 0;
  distance.nb_samples = nb_vertices + nb_area_samples;
  if (vertex_distances) {
    vertex_distances->assign(nb_vertices, 0.f);
  }
  // Returning here also keeps the mean from dividing by zero.
  if (distance.nb_samples == 0) {
    return distance;
  }
  if (to.mesh().triangles.empty()) {
    distance.max = distance.mean = kInfinity;
    if (vertex_distances) {
      vertex_distances->assign(nb_vertices,
                               std::numeric_limits<float>::infinity());
    }
    return distance;
  }

  // One slot per chunk, rounded up exactly as for_each_chunk does: 5000 vertices give 3 chunks,
  // the last holding 904. No two threads write the same slot, so no lock is needed.
  std::vector<ChunkFigures> vertex_chunks((nb_vertices + kChunkSize - 1) /
                                          kChunkSize);
  for_each_chunk(nb_vertices, kChunkSize, options.nb_threads,
                 [&](std::size_t chunk, std::size_t begin, std::size_t end) {
                   index_t hint = NO_ID;
                   ChunkFigures figures;
                   for (std::size_t v = begin; v < end; ++v) {
                     const auto hit = to.closest(from.points[v], hint);
                     hint = hit.triangle;
                     figures.max = std::max(figures.max, hit.distance);
                     figures.sum += hit.distance;
                     if (vertex_distances) {
                       (*vertex_distances)[v] = float(hit.distance);
                     }
                   }
                   vertex_chunks[chunk] = figures;
                 });

  const BoundingBox box = bounding_box(from);
  std::vector<ChunkFigures> area_chunks((nb_area_samples + kChunkSize - 1) /
                                        kChunkSize);
  for_each_chunk(
      nb_area_samples, kChunkSize, options.nb_threads,
      [&](std::size_t chunk, std::size_t begin, std::size_t end) {
        // one stream per chunk, so that a chunk's points do not depend on
        // the others having been drawn first
        std::mt19937_64 random(kSeed + chunk);
        std::vector<std::pair<std::uint64_t, V3>> points;
        points.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k) {
          // one sample per stratum of the area keeps the spread even
          const double target = (double(k) + unit_random(random)) /
                                double(nb_area_samples) * total;
          // Picks the first triangle whose running area exceeds the target. Areas 1, 0, 3
          // accumulate to 1, 1, 4, so a target of 1 gives index 2 and skips the empty triangle.
          // With 8 samples over that total of 4, k=5 draws its target from [2.5, 3).
          const auto found =
              std::upper_bound(cumulative.begin(), cumulative.end(), target);
          // Rounding can bring the target up to the total, where the search returns end; the last
          // triangle is taken then.
          const auto t = index_t(std::min<std::size_t>(
              found - cumulative.begin(), cumulative.size() - 1));
          // The square root makes the points uniform: the part of the triangle within a fraction
          // r1 of the way from corner 0 holds r1 squared of its area, so a draw of 0.25 must map
          // to 0.5. The three weights below sum to 1.
          const double r1 = std::sqrt(unit_random(random));
          const double r2 = unit_random(random);
          const V3 p = corner(from, t, 0) * (1 - r1) +
                       corner(from, t, 1) * (r1 * (1 - r2)) +
                       corner(from, t, 2) * (r1 * r2);
          points.emplace_back(morton_code(p, box), p);
        }
        // samples of one large triangle lie anywhere on it: taken in space
        // order, each query's hint is a near neighbour's answer, which
        // bounds its search tightly
        std::sort(
            points.begin(), points.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        index_t hint = NO_ID;
        ChunkFigures figures;
        for (const auto& point : points) {
          const auto hit = to.closest(to_coordinates(point.second), hint);
          hint = hit.triangle;
          figures.max = std::max(figures.max, hit.distance);
          figures.sum += hit.distance;
        }
        area_chunks[chunk] = figures;
      });

  double sum = 0;
  add_chunks(vertex_chunks, distance, sum);
  add_chunks(area_chunks, distance, sum);
  // Every sample weighs the same, vertex or area point: with 1000 vertices and 10000 area points,
  // the vertices make up 1/11 of the mean.
  distance.mean = sum / double(distance.nb_samples);
  return distance;
}

namespace {

V3 cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// what a result triangle that knows its input vertices is compared with:
// the input's part they belong to, and the input's surface around them
struct InputNeighbourhoods {
  std::vector<index_t> vertex_parts;
  std::vector<index_t> triangle_parts;
  // per input vertex, a triangle around it that has a normal: where a
  // search within its part starts
  std::vector<index_t> start;
  // per input vertex, the sum of its triangles' normals, each as long as
  // twice the triangle's area
  std::vector<V3> normal_sums;

  explicit InputNeighbourhoods(const MeshSnapshot& input)
      : vertex_parts(vertex_components(input)),
        start(input.points.size(), NO_ID),
        normal_sums(input.points.size(), V3{0, 0, 0}) {
    triangle_parts.reserve(input.triangles.size());
    for (std::size_t t = 0; t < input.triangles.size(); ++t) {
      const auto& corners = input.triangles[t];
      triangle_parts.push_back(vertex_parts[corners[0]]);
      const V3 a = corner(input, index_t(t), 0);
      const V3 area_normal = cross(corner(input, index_t(t), 1) - a,
                                   corner(input, index_t(t), 2) - a);
      for (const index_t v : corners) {
        if (start[v] == NO_ID && input.has_normal(index_t(t))) {
          start[v] = index_t(t);
        }
        normal_sums[v] = normal_sums[v] + area_normal;
      }
    }
  }

  // whether the input's triangles around the sources of the corners face,
  // taken together, against `normal`; false when a source is not known
  bool faces_against(const std::array<index_t, 3>& sources,
                     const V3& normal) const {
    V3 sum{0, 0, 0};
    for (const index_t source : sources) {
      if (source >= normal_sums.size()) {
        return false;
      }
      sum = sum + normal_sums[source];
    }
    return dot(sum, normal) < 0;
  }
};

}  // namespace

std::size_t count_flipped_triangles(const MeshSnapshot& result,
                                    const ClosestTriangles& reference,
                                    unsigned nb_threads) {
  const std::size_t nb_triangles = result.triangles.size();
  // a triangle of one part may lie closest to another part, where parts
  // touch or cross (the parts of an assembly), and closest to the far side
  // of a thin wall of its own part, or to a sheet lying on its own the
  // other way round: it is flipped only when it faces against its own part
  // there and against the surface its corners come from
  std::unique_ptr<InputNeighbourhoods> input;
  if (!result.input_vertices.empty()) {
    input = std::make_unique<InputNeighbourhoods>(reference.mesh());
  }
  std::vector<std::size_t> chunk_counts((nb_triangles + kChunkSize - 1) /
                                        kChunkSize);
  for_each_chunk(
      nb_triangles, kChunkSize, nb_threads,
      [&](std::size_t chunk, std::size_t begin, std::size_t end) {
        index_t hint = NO_ID;
        for (auto t = index_t(begin); t < end; ++t) {
          if (!result.has_normal(t)) {
            continue;
          }
          PartFilter only;
          std::array<index_t, 3> sources{NO_ID, NO_ID, NO_ID};
          if (input) {
            for (int i = 0; i < 3; ++i) {
              sources[i] = result.input_vertices[result.triangles[t][i]];
            }
            if (sources[0] < input->vertex_parts.size()) {
              only = {&input->triangle_parts, input->vertex_parts[sources[0]]};
              hint = input->start[sources[0]];
            }
          }
          const V3 centroid = (corner(result, t, 0) + corner(result, t, 1) +
                               corner(result, t, 2)) *
                              (1. / 3.);
          const auto hit =
              reference.closest(to_coordinates(centroid), hint, true, only);
          hint = hit.triangle;
          if (hit.triangle == NO_ID) {
            continue;  // no reference triangle with a normal
          }
          const V3 normal = to_v3(result.normals[t]);
          if (dot(normal, to_v3(reference.mesh().normals[hit.triangle])) < 0 &&
              (!input || input->faces_against(sources, normal))) {
            ++chunk_counts[chunk];
          }
        }
      });
  std::size_t count = 0;
  for (const std::size_t c : chunk_counts) {
    count += c;
  }
  return count;
}

double SurfaceDeviation::hausdorff() const {
  return std::max(input_to_result.max, result_to_input.max);
}

double SurfaceDeviation::mean() const {
  return 0.5 * (input_to_result.mean + result_to_input.mean);
}

double SurfaceDeviation::relative(double distance) const {
  // Tests the diagonal first, so an input reduced to one point gives 0 instead of a division by
  // zero.
  return diagonal > 0 ? distance / diagonal : 0.;
}

SurfaceDeviation measure_deviation(const MeshSnapshot& input,
                                   const MeshSnapshot& result,
                                   const MeasureOptions& options) {
  SurfaceDeviation deviation;
  deviation.diagonal = bounding_box_diagonal(input);
  // Each search structure is built once and keeps a reference to its mesh. The input's serves both
  // the return distances and the flip count.
  const ClosestTriangles input_triangles(input);
  const ClosestTriangles result_triangles(result);
  deviation.input_to_result = one_sided_distance(
      input, result_triangles, options, &deviation.input_vertex_distances);
  deviation.result_to_input =
      one_sided_distance(result, input_triangles, options);
  deviation.nb_flipped =
      count_flipped_triangles(result, input_triangles, options.nb_threads);
  return deviation;
}

}  // namespace measure
}  // namespace varnel
