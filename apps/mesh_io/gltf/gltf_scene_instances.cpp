/*
 * Flattens the node trees of a glTF scene into a list of mesh instances with world transforms, and
 * holds the matrix arithmetic for using them. gltf_scene_placement picks the scene and walks down
 * from its roots, multiplying each parent's world matrix by the node's local one. shown_instances
 * builds on that and falls back to one untransformed instance per mesh when there is no scene.
 * Matrices are stored row after row, with the translation at 3, 7 and 11.
 */
#include "gltf/gltf_scene_instances.h"

#include <utility>

#include "gltf/gltf_document.h"

namespace varnel {
namespace host {
namespace {

using Matrix = GltfTransform;

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The product applies b first, then a. Both have an implied last row 0 0 0 1, which is why a's
// translation enters only in column 3.
Matrix times(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = c == 3 ? a[4 * r + 3] : 0.;
      for (int k = 0; k < 3; ++k) {
        sum += a[4 * r + k] * b[4 * k + c];
      }
      m[4 * r + c] = sum;
    }
  }
  return m;
}

// a "matrix" is stored by columns; otherwise T * R * S, the rotation a unit
// quaternion (x, y, z, w)
Matrix local_transform(const tinygltf::Node& node) {
  // Elements 12 to 14 of the column order are the translation and land at 3, 7 and 11; the fourth
  // row (3, 7, 11, 15) is dropped.
  if (node.matrix.size() == 16) {
    const auto& m = node.matrix;
    return {m[0], m[4],  m[8], m[12], m[1],  m[5],
            m[9], m[13], m[2], m[6],  m[10], m[14]};
  }
  // Missing components take the identity's values, so a node without any transform yields
  // kIdentity.
  const auto value = [](const std::vector<double>& values, std::size_t i,
                        double otherwise) {
    return values.size() > i ? values[i] : otherwise;
  };
  const double x = value(node.rotation, 0, 0), y = value(node.rotation, 1, 0),
               z = value(node.rotation, 2, 0), w = value(node.rotation, 3, 1);
  const double s[3] = {value(node.scale, 0, 1), value(node.scale, 1, 1),
                       value(node.scale, 2, 1)};
  const double rotation[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),
                              2 * (x * z + y * w),     2 * (x * y + z * w),
                              1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                              2 * (x * z - y * w),     2 * (y * z + x * w),
                              1 - 2 * (x * x + y * y)};
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Scaling the columns of the rotation makes the scale act before it.
      m[4 * r + c] = rotation[3 * r + c] * s[c];
    }
    m[4 * r + 3] = value(node.translation, std::size_t(r), 0);
  }
  return m;
}

}  // namespace

GltfScenePlacement gltf_scene_placement(const GltfDocument& document) {
  const tinygltf::Model& model = document.model;
  GltfScenePlacement placement;
  for (const PrimitiveRegion& region : document.regions) {
    placement.region_meshes.push_back(region.mesh);
  }
  // A default scene that is unset or out of range gives scene 0, which is used only after the test
  // for an empty list below.
  const int scene =
      model.defaultScene >= 0 &&
              static_cast<std::size_t>(model.defaultScene) < model.scenes.size()
          ? model.defaultScene
          : 0;
  if (model.scenes.empty()) {
    return placement;
  }
  placement.has_scene = true;
  const auto nb_nodes = static_cast<int>(model.nodes.size());
  // the file's check made the nodes disjoint trees of bounded depth; the
  // walk keeps its own stack all the same
  std::vector<std::pair<int, Matrix>> stack;
  const auto& roots = model.scenes[scene].nodes;
  // Pushed in reverse, so that the first root is popped first; the children below are pushed the
  // same way, which gives depth-first order.
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
    if (*root >= 0 && *root < nb_nodes) {
      stack.emplace_back(*root, kIdentity);
    }
  }
  while (!stack.empty()) {
    const int n = stack.back().first;
    // The parent's world matrix is read from the top of the stack, so this has to come before
    // pop_back.
    const Matrix world =
        times(stack.back().second, local_transform(model.nodes[n]));
    stack.pop_back();
    const tinygltf::Node& node = model.nodes[n];
    if (node.mesh >= 0 &&
        static_cast<std::size_t>(node.mesh) < model.meshes.size()) {
      placement.instances.push_back({n, node.mesh, world});
    }
    for (auto child = node.children.rbegin(); child != node.children.rend();
         ++child) {
      if (*child >= 0 && *child < nb_nodes) {
        stack.emplace_back(*child, world);
      }
    }
  }
  return placement;
}

std::vector<GltfMeshInstance> shown_instances(const GltfDocument& document) {
  GltfScenePlacement scene = gltf_scene_placement(document);
  if (!scene.has_scene) {
    for (std::size_t m = 0; m < document.model.meshes.size(); ++m) {
      scene.instances.push_back({-1, static_cast<int>(m), kIdentity});
    }
  }
  return std::move(scene.instances);
}

// Only the linear part counts, not the translation: a scale of (-1, 1, 1) gives -1, one of (2, 2,
// 2) gives 8.
double determinant(const GltfTransform& m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) -
         m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

std::array<double, 3> placed_point(const GltfTransform& m,
                                   const std::array<double, 3>& p) {
  std::array<double, 3> q;
  for (int r = 0; r < 3; ++r) {
    q[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] +
           m[4 * r + 3];
  }
  return q;
}

}  // namespace host
}  // namespace varnel
