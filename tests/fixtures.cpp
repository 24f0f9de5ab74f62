#include "fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/mesh/basic/logger.h"

#include "platform/mesh/surface/live_arrays.h"
#include "platform/mesh/surface/surface_edges.h"
#include "platform/mesh/surface/surface_invariants.h"

namespace varnel {
namespace fixtures {

std::unique_ptr<Surface> make_surface(
    const std::vector<Point<3>>& points,
    const std::vector<std::array<index_t, 3>>& triangles) {
  auto surface = std::make_unique<Surface>();
  auto builder = TriangulatedSurfaceBuilder<3>::create(*surface);
  for (const auto& p : points) {
    builder->create_vertex(p);
  }
  for (const auto& t : triangles) {
    builder->create_triangle(t);
  }
  return surface;
}

std::unique_ptr<Surface> copy(const Surface& surface) {
  auto result = std::make_unique<Surface>();
  copy_into(surface, *result);
  return result;
}

void copy_into(const Surface& surface, Surface& result) {
  const MeshArrays arrays = live_arrays(surface);
  auto builder = TriangulatedSurfaceBuilder<3>::create(result);
  // appended: the copy's vertices come after those already there
  const index_t first = result.nb_vertices();
  for (const auto& p : arrays.points) {
    builder->create_vertex(Point<3>(p));
  }
  for (auto corners : arrays.triangles) {
    for (index_t& corner : corners) {
      corner += first;
    }
    builder->create_triangle(corners);
  }
}

std::unique_ptr<Surface> tetrahedron() {
  return make_surface({Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
                       Point<3>{{0, 1, 0}}, Point<3>{{0, 0, 1}}},
                      {{{0, 2, 1}}, {{0, 1, 3}}, {{1, 2, 3}}, {{0, 3, 2}}});
}

std::unique_ptr<Surface> octahedron() {
  // 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z; outward orientation
  return make_surface(
      {Point<3>{{1, 0, 0}}, Point<3>{{-1, 0, 0}}, Point<3>{{0, 1, 0}},
       Point<3>{{0, -1, 0}}, Point<3>{{0, 0, 1}}, Point<3>{{0, 0, -1}}},
      {{{0, 2, 4}},
       {{2, 1, 4}},
       {{1, 3, 4}},
       {{3, 0, 4}},
       {{2, 0, 5}},
       {{1, 2, 5}},
       {{3, 1, 5}},
       {{0, 3, 5}}});
}

std::unique_ptr<Surface> grid(index_t nx, index_t ny, double spacing) {
  std::vector<Point<3>> points;
  for (index_t j = 0; j <= ny; ++j) {
    for (index_t i = 0; i <= nx; ++i) {
      points.push_back(Point<3>{{i * spacing, j * spacing, 0.}});
    }
  }
  std::vector<std::array<index_t, 3>> triangles;
  for (index_t j = 0; j < ny; ++j) {
    for (index_t i = 0; i < nx; ++i) {
      const index_t v = j * (nx + 1) + i;
      triangles.push_back({{v, v + 1, v + nx + 2}});
      triangles.push_back({{v, v + nx + 2, v + nx + 1}});
    }
  }
  return make_surface(points, triangles);
}

std::unique_ptr<Surface> cut_quad() {
  return make_surface({Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}},
                       Point<3>{{1, 1, 0}}, Point<3>{{0, 1, 0}}},
                      {{{0, 1, 2}}, {{0, 2, 3}}});
}

std::unique_ptr<Surface> three_triangles_on_edge() {
  return make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 0, 0}}, Point<3>{{0.5, 1, 0}},
       Point<3>{{0.5, -1, 0}}, Point<3>{{0.5, 0, 1}}},
      {{{0, 1, 2}}, {{1, 0, 3}}, {{0, 1, 4}}});
}

std::unique_ptr<Surface> bow_tie() {
  return make_surface(
      {Point<3>{{0, 0, 0}}, Point<3>{{1, 1, 0}}, Point<3>{{-1, 1, 0}},
       Point<3>{{-1, -1, 0}}, Point<3>{{1, -1, 0}}},
      {{{0, 1, 2}}, {{0, 3, 4}}});
}

ScopedWorkingDirectory::ScopedWorkingDirectory()
    : previous_(std::filesystem::current_path().string()) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "plenth-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory";
    return;
  }
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::filesystem::current_path(previous_);
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
}

LogCapture::LogCapture()
    : messages_(std::make_shared<std::vector<std::string>>()) {
  Logger::set_level(Logger::Level::debug);
  Logger::set_console_output(false);
  auto messages = messages_;
  handle_ =
      Logger::add_listener([messages](Logger::Level, absl::string_view text) {
        messages->emplace_back(text);
      });
}

LogCapture::~LogCapture() {
  Logger::remove_listener(handle_);
  Logger::set_console_output(true);
  Logger::set_level(Logger::Level::info);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

testing::AssertionResult is_consistent(const Surface& surface) {
  const auto violations = find_invariant_violations(surface);
  if (violations.empty()) {
    return testing::AssertionSuccess();
  }
  auto failure = testing::AssertionFailure();
  for (const auto& violation : violations) {
    failure << violation << '\n';
  }
  return failure;
}

}  // namespace fixtures
}  // namespace varnel
