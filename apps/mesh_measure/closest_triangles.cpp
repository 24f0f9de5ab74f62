#include "closest_triangles.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "closest_point_on_triangle.h"

namespace varnel {
namespace measure {
namespace {

// the hierarchy holds floats: it is built in a frame where the mesh fills
// the unit box, so that neither huge nor tiny coordinates lose it, and every
// search radius is widened by this slack (in that frame), far above float
// rounding, so that no triangle within the true radius is culled
constexpr double kFrameSlack = 1e-5;

void fail_on_embree(RTCDevice device, const char* what) {
  const RTCError error = rtcGetDeviceError(device);
  if (error != RTC_ERROR_NONE) {
    throw std::runtime_error(std::string("embree: ") + what +
                             " failed (error " + std::to_string(int(error)) +
                             ")");
  }
}

// one device for the process: each would start its own worker threads
RTCDevice shared_device() {
  static const RTCDevice device = rtcNewDevice(nullptr);
  if (!device) {
    throw std::runtime_error("embree: creating a device failed");
  }
  return device;
}

}  // namespace

struct ClosestTriangles::Scene {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  Coordinates center{};
  double scale = 1;  // mesh units to frame units

  ~Scene() {
    if (scene) {
      rtcReleaseScene(scene);
    }
  }
};

namespace {

struct Search {
  const MeshSnapshot* mesh;
  Coordinates point;
  double scale;
  bool with_normal_only;
  PartFilter only;
  double best_distance2;
  index_t best;
};

float frame_radius(double distance, double scale) {
  const double radius = distance * scale * (1 + kFrameSlack) + kFrameSlack;
  return std::nextafter(float(radius), std::numeric_limits<float>::infinity());
}

bool visit_triangle(RTCPointQueryFunctionArguments* args) {
  auto& search = *static_cast<Search*>(args->userPtr);
  const index_t t = args->primID;
  if ((search.with_normal_only && !search.mesh->has_normal(t)) ||
      !search.only.passes(t)) {
    return false;
  }
  const auto& corners = search.mesh->triangles[t];
  const auto& points = search.mesh->points;
  const Coordinates& a = points[corners[0]];
  const Coordinates& b = points[corners[1]];
  const Coordinates& c = points[corners[2]];
  // the triangle's own box is a bound below its distance, exact but for a
  // rounding or two: far triangles sharing a leaf are passed over cheaply
  double box_d2 = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const double lo = std::min({a[axis], b[axis], c[axis]});
    const double hi = std::max({a[axis], b[axis], c[axis]});
    const double gap =
        std::max({lo - search.point[axis], 0., search.point[axis] - hi});
    box_d2 += gap * gap;
  }
  if (box_d2 > search.best_distance2 * (1 + 1e-9)) {
    return false;
  }
  const double d2 = squared_distance_to_triangle(search.point, a, b, c);
  // ties to the smallest index: the order of the visit then does not matter
  if (d2 < search.best_distance2 ||
      (d2 == search.best_distance2 && t < search.best)) {
    search.best_distance2 = d2;
    search.best = t;
    args->query->radius = frame_radius(std::sqrt(d2), search.scale);
    return true;
  }
  return false;
}

}  // namespace

ClosestTriangles::ClosestTriangles(const MeshSnapshot& mesh) : mesh_(mesh) {
  if (mesh.triangles.empty()) {
    return;
  }
  scene_ = std::make_unique<Scene>();
  Scene& s = *scene_;
  const BoundingBox box = bounding_box(mesh);
  s.center = box.center();
  const double extent = box.extent();
  s.scale = extent > 0 ? 1 / extent : 1;

  s.device = shared_device();
  s.scene = rtcNewScene(s.device);
  fail_on_embree(s.device, "creating a scene");
  RTCGeometry geometry = rtcNewGeometry(s.device, RTC_GEOMETRY_TYPE_TRIANGLE);
  fail_on_embree(s.device, "creating a triangle geometry");
  auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float),
      mesh.points.size()));
  auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
      3 * sizeof(unsigned), mesh.triangles.size()));
  fail_on_embree(s.device, "allocating the buffers");
  for (std::size_t v = 0; v < mesh.points.size(); ++v) {
    for (int a = 0; a < 3; ++a) {
      vertices[3 * v + a] = float((mesh.points[v][a] - s.center[a]) * s.scale);
    }
  }
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    std::copy(mesh.triangles[t].begin(), mesh.triangles[t].end(),
              indices + 3 * t);
  }
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(s.scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(s.scene);
  fail_on_embree(s.device, "building the hierarchy");
}

ClosestTriangles::~ClosestTriangles() = default;

ClosestTriangles::Hit ClosestTriangles::closest(const Coordinates& point,
                                                index_t hint,
                                                bool with_normal_only,
                                                const PartFilter& only) const {
  if (!scene_) {
    return {};
  }
  Search search{&mesh_,        point,
                scene_->scale, with_normal_only,
                only,          std::numeric_limits<double>::infinity(),
                NO_ID};
  RTCPointQuery query;
  query.x = float((point[0] - scene_->center[0]) * scene_->scale);
  query.y = float((point[1] - scene_->center[1]) * scene_->scale);
  query.z = float((point[2] - scene_->center[2]) * scene_->scale);
  query.time = 0;
  query.radius = std::numeric_limits<float>::infinity();
  if (hint != NO_ID && (!with_normal_only || mesh_.has_normal(hint)) &&
      only.passes(hint)) {
    const auto& c = mesh_.triangles[hint];
    search.best_distance2 = squared_distance_to_triangle(
        point, mesh_.points[c[0]], mesh_.points[c[1]], mesh_.points[c[2]]);
    search.best = hint;
    query.radius =
        frame_radius(std::sqrt(search.best_distance2), scene_->scale);
  }
  RTCPointQueryContext context;
  rtcInitPointQueryContext(&context);
  rtcPointQuery(scene_->scene, &query, &context, visit_triangle, &search);
  if (search.best == NO_ID) {
    return {};
  }
  return {std::sqrt(search.best_distance2), search.best};
}

}  // namespace measure
}  // namespace varnel
