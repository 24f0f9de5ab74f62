#include "weld/surface_welding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include "files/file_problem.h"
#include "platform/mesh/surface/triangulated_surface_builder.h"
#include "weld/polygon_triangulation.h"
#include "weld/position_hash.h"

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

// equal runs of `width` values get one id, in order of first insertion; the
// set holds the ids only, hashed through the values kept here, which keeps
// it small in the cache
template <typename T>
class Welder {
 public:
  Welder(std::size_t width, std::size_t expected)
      : width_(width), ids_(0, Hash{this}, Equal{this}) {
    ids_.reserve(expected);
    values_.reserve(expected * width);
  }

  index_t insert(const T* key) {
    // a candidate, taken back when the values are already there
    values_.insert(values_.end(), key, key + width_);
    const auto inserted = ids_.insert(size() - 1);
    if (!inserted.second) {
      values_.resize(values_.size() - width_);
    }
    return *inserted.first;
  }

  index_t size() const { return static_cast<index_t>(values_.size() / width_); }
  const T* values(index_t id) const { return values_.data() + id * width_; }

 private:
  struct Hash {
    const Welder* welder;
    std::size_t operator()(index_t id) const {
      return hash_values(welder->values(id), welder->width_);
    }
  };
  struct Equal {
    const Welder* welder;
    bool operator()(index_t a, index_t b) const {
      return std::equal(welder->values(a), welder->values(a) + welder->width_,
                        welder->values(b));
    }
  };

  std::size_t width_;
  std::vector<T> values_;
  absl::flat_hash_set<index_t, Hash, Equal> ids_;
};

// a channel that takes part in the weld: its entries made one where their
// values are equal
struct WeldedChannel {
  const RawChannel* raw;
  std::vector<index_t> canonical;  // per entry
  Welder<double> values;
};

void check_channel(const RawChannel& channel, const RawMesh& mesh) {
  if (channel.corner_entries.empty() &&
      channel.nb_entries() != mesh.points().size()) {
    fail("the ", channel.name, " values are ", channel.nb_entries(), " for ",
         mesh.points().size(), " vertices");
  }
  for (std::size_t v = 0; v < channel.values.size(); ++v) {
    if (!std::isfinite(channel.values[v])) {
      fail(channel.name, " ", v / channel.width, " has a non-finite value (",
           channel.values[v], ")");
    }
  }
  for (const index_t entry : channel.corner_entries) {
    if (entry != NO_ID && entry >= channel.nb_entries()) {
      fail("a corner has ", channel.name, " index ", entry, ", out of range (",
           channel.nb_entries(), " values)");
    }
  }
}

WeldedChannel weld_channel(const RawChannel& channel) {
  WeldedChannel welded{&channel, {}, Welder<double>(channel.width, 0)};
  welded.canonical.reserve(channel.nb_entries());
  for (std::size_t e = 0; e < channel.nb_entries(); ++e) {
    welded.canonical.push_back(
        welded.values.insert(channel.values.data() + e * channel.width));
  }
  return welded;
}

// normals given one per face (every polygon's corners share one) would keep
// every triangle apart: they are rebuilt from the result instead. Normals
// that split no vertex (a flat part, or one normal per point) weld as they are
bool has_face_normals(const RawMesh& mesh, const WeldedChannel& normals) {
  const auto normal_of = [&](std::size_t slot, index_t point) {
    const index_t entry = normals.raw->entry(slot, point);
    return entry == NO_ID ? NO_ID : normals.canonical[entry];
  };
  Welder<double> positions(3, mesh.points().size());
  std::vector<index_t> position_normal;
  bool splits = false;
  for (std::size_t p = 0; p < mesh.nb_polygons(); ++p) {
    const std::size_t first = mesh.first_corner(p);
    const auto corners = mesh.polygon(p);
    const index_t normal = normal_of(first, corners[0]);
    for (std::size_t c = 0; c < corners.size(); ++c) {
      if (normal_of(first + c, corners[c]) != normal) {
        return false;
      }
      const index_t position =
          positions.insert(mesh.points()[corners[c]].data());
      if (position == position_normal.size()) {
        position_normal.push_back(normal);
      }
      splits = splits || position_normal[position] != normal;
    }
  }
  return splits;
}

// the corner of the polygon at that point: triangulation answers points
std::size_t slot_of(absl::Span<const index_t> corners, std::size_t first,
                    index_t point) {
  return first + static_cast<std::size_t>(
                     std::find(corners.begin(), corners.end(), point) -
                     corners.begin());
}

// the channels whose values take part in the weld, each checked; normals
// one per face are left out of it, and said so in `face_normals`
std::vector<WeldedChannel> welded_channels(const RawMesh& mesh,
                                           bool& face_normals) {
  std::vector<WeldedChannel> channels;
  for (const RawChannel& channel : mesh.channels()) {
    check_channel(channel, mesh);
    channels.push_back(weld_channel(channel));
    if (channel.name == "normal" && has_face_normals(mesh, channels.back())) {
      face_normals = true;
      channels.pop_back();
    }
  }
  return channels;
}

// makes each corner a vertex: one per position, or, when channels or
// regions take part, per position, channel values and region. Positions
// and vertices are numbered in order of first use
class CornerWelder {
 public:
  CornerWelder(const RawMesh& mesh, const std::vector<WeldedChannel>& channels,
               bool regions)
      : mesh_(mesh),
        channels_(channels),
        regions_(regions),
        key_width_(1 + channels.size() + (regions ? 1 : 0)),
        positions_(3, mesh.points().size()),
        position_ids_(mesh.points().size(), NO_ID),
        vertices_(key_width_, by_position() ? 0 : mesh.points().size()),
        key_(key_width_) {}
  CornerWelder(const CornerWelder&) = delete;
  CornerWelder& operator=(const CornerWelder&) = delete;

  // the vertex of the corner in that slot of polygon p, at that point
  index_t vertex(std::size_t slot, index_t point, std::size_t p) {
    index_t& position = position_ids_[point];
    if (position == NO_ID) {
      position = positions_.insert(mesh_.points()[point].data());
    }
    if (by_position()) {
      return position;
    }
    key_[0] = position;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
      const index_t entry = channels_[c].raw->entry(slot, point);
      key_[c + 1] = entry == NO_ID ? NO_ID : channels_[c].canonical[entry];
    }
    if (regions_) {
      key_.back() = mesh_.polygon_regions()[p];
    }
    return vertices_.insert(key_.data());
  }

  bool by_position() const { return key_width_ == 1; }
  index_t nb_vertices() const {
    return by_position() ? positions_.size() : vertices_.size();
  }
  index_t nb_positions() const { return positions_.size(); }
  index_t position_of(index_t v) const {
    return by_position() ? v : vertices_.values(v)[0];
  }
  const double* position(index_t p) const { return positions_.values(p); }
  // the welded entry of channel c at vertex v (NO_ID: none)
  index_t entry(index_t v, std::size_t c) const {
    return vertices_.values(v)[c + 1];
  }
  index_t region(index_t v) const {
    return vertices_.values(v)[key_width_ - 1];
  }

 private:
  const RawMesh& mesh_;
  const std::vector<WeldedChannel>& channels_;
  bool regions_;
  std::size_t key_width_;
  Welder<double> positions_;
  std::vector<index_t> position_ids_;
  Welder<index_t> vertices_;
  absl::InlinedVector<index_t, 8> key_;
};

// the polygons as triangles of welded vertices: polygons cut, triangles
// with two corners at one position dropped and counted in the report
std::vector<std::array<index_t, 3>> welded_triangles(const RawMesh& mesh,
                                                     CornerWelder& welder,
                                                     LoadReport& report) {
  const auto& points = mesh.points();
  std::vector<std::array<index_t, 3>> triangles;
  triangles.reserve(mesh.nb_polygons());
  std::uint64_t nb_file_triangles = 0;
  const auto add = [&](std::size_t p, std::size_t first,
                       const std::array<index_t, 3>& corner_points,
                       const std::array<std::size_t, 3>& slots) {
    ++nb_file_triangles;
    const Position& a = points[corner_points[0]];
    const Position& b = points[corner_points[1]];
    const Position& c = points[corner_points[2]];
    // exact comparison, as welding does
    if (a == b || b == c || c == a) {
      ++report.nb_dropped_triangles;
      return;
    }
    std::array<index_t, 3> triangle;
    for (int i = 0; i < 3; ++i) {
      triangle[i] = welder.vertex(first + slots[i], corner_points[i], p);
    }
    triangles.push_back(triangle);
  };
  TriangleList pieces;
  for (std::size_t p = 0; p < mesh.nb_polygons(); ++p) {
    const auto corners = mesh.polygon(p);
    for (const index_t corner : corners) {
      if (corner >= points.size()) {
        fail("polygon ", p, " has vertex index ", corner, ", out of range (",
             points.size(), " vertices)");
      }
    }
    const std::size_t first = mesh.first_corner(p);
    if (corners.size() == 3) {
      add(p, first, {{corners[0], corners[1], corners[2]}}, {{0, 1, 2}});
      continue;
    }
    triangulate_polygon(corners, points, pieces);
    for (const auto& t : pieces) {
      add(p, first, t,
          {{slot_of(corners, 0, t[0]), slot_of(corners, 0, t[1]),
            slot_of(corners, 0, t[2])}});
    }
  }
  if (nb_file_triangles >= NO_ID) {
    fail("too many triangles: ", nb_file_triangles);
  }
  report.nb_file_triangles = static_cast<index_t>(nb_file_triangles);
  if (nb_file_triangles == 0) {
    fail("the file has no triangles");
  }
  if (triangles.empty()) {
    fail("no triangles left: all ", nb_file_triangles,
         " have two corners at the same position");
  }
  return triangles;
}

// the surface of the welded vertices and the triangles; the report counts
// its vertices, those kept apart at a shared position, and such positions
std::unique_ptr<TriangulatedSurface<3>> welded_surface(
    const CornerWelder& welder,
    const std::vector<std::array<index_t, 3>>& triangles, LoadReport& report) {
  const index_t nb_vertices = welder.nb_vertices();
  report.nb_welded_vertices = nb_vertices;
  report.nb_seam_vertices = nb_vertices - welder.nb_positions();
  auto surface = std::make_unique<TriangulatedSurface<3>>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  builder->reserve(nb_vertices, static_cast<index_t>(triangles.size()));
  builder->create_vertices(nb_vertices);
  // vertices a position: where several, the parts they join never move
  std::vector<index_t> nb_at_position(
      welder.by_position() ? 0 : welder.nb_positions());
  for (index_t v = 0; v < nb_vertices; ++v) {
    const index_t position = welder.position_of(v);
    const double* p = welder.position(position);
    builder->set_point(v, Point<3>{{p[0], p[1], p[2]}});
    if (!welder.by_position() && ++nb_at_position[position] == 2) {
      ++report.nb_joined_positions;
    }
  }
  for (const auto& triangle : triangles) {
    builder->create_triangle(triangle);
  }
  return surface;
}

// what each welded vertex carries: its channels' values (zeros where its
// corners had none) and, with regions, its region and the materials
VertexAttributes welded_attributes(const RawMesh& mesh,
                                   const CornerWelder& welder,
                                   const std::vector<WeldedChannel>& channels,
                                   bool face_normals, bool regions) {
  VertexAttributes attributes;
  attributes.face_normals = face_normals;
  for (const auto& channel : channels) {
    attributes.channels.push_back({channel.raw->name, channel.raw->width,
                                   channel.raw->bytes,
                                   channel.raw->v_from_top});
  }
  const index_t nb_vertices = welder.nb_vertices();
  attributes.values.reserve(nb_vertices * attributes.stride());
  for (index_t v = 0; v < nb_vertices && !channels.empty(); ++v) {
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const index_t entry = welder.entry(v, c);
      const int width = channels[c].raw->width;
      for (int i = 0; i < width; ++i) {
        attributes.values.push_back(
            entry == NO_ID ? 0. : channels[c].values.values(entry)[i]);
      }
    }
  }
  if (regions) {
    attributes.regions = mesh.regions();
    attributes.vertex_regions.reserve(nb_vertices);
    for (index_t v = 0; v < nb_vertices; ++v) {
      attributes.vertex_regions.push_back(welder.region(v));
    }
    attributes.materials = mesh.materials();
  }
  return attributes;
}

}  // namespace

void check_finite_points(const RawMesh& mesh) {
  const auto& points = mesh.points();
  for (std::size_t v = 0; v < points.size(); ++v) {
    if (!is_finite(points[v])) {
      fail("vertex ", v, " has a non-finite coordinate (",
           coordinates(points[v]), ")");
    }
  }
}

std::unique_ptr<TriangulatedSurface<3>> weld_surface(
    const RawMesh& mesh, AttributeMode mode, LoadReport& report,
    VertexAttributes* attributes) {
  if (mesh.points().size() >= NO_ID) {
    fail("too many vertices: ", mesh.points().size());
  }
  check_finite_points(mesh);
  report = LoadReport{};
  report.nb_file_vertices = static_cast<index_t>(mesh.points().size());

  const bool keep = mode == AttributeMode::keep;
  bool face_normals = false;
  const std::vector<WeldedChannel> channels =
      keep ? welded_channels(mesh, face_normals) : std::vector<WeldedChannel>();
  const bool regions = keep && !mesh.polygon_regions().empty();
  CornerWelder welder(mesh, channels, regions);
  const auto triangles = welded_triangles(mesh, welder, report);
  auto surface = welded_surface(welder, triangles, report);
  if (attributes != nullptr) {
    *attributes =
        welded_attributes(mesh, welder, channels, face_normals, regions);
  }
  return surface;
}

}  // namespace host
}  // namespace varnel
