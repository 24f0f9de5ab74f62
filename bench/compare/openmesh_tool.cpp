#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Decimater/DecimaterT.hh>
#include <OpenMesh/Tools/Decimater/ModQuadricT.hh>

#include <vector>

#include "halfedge_loading.h"
#include "tool.h"

namespace varnel {
namespace compare {
namespace {

// double positions, as ours and CGAL's
struct DoubleTraits : OpenMesh::DefaultTraits {
  using Point = OpenMesh::Vec3d;
  using Normal = OpenMesh::Vec3d;
};
using Mesh = OpenMesh::TriMesh_ArrayKernelT<DoubleTraits>;

// the decimater with the quadric module alone, without an error bound, so
// that only the face count stops it
class OpenMeshTool final : public Tool {
 public:
  std::string name() const override { return "OpenMesh"; }
  std::string note() const override {
    return "OpenMesh: Decimater with ModQuadric (no error bound), then "
           "garbage_collection, both timed";
  }
  void load(const MeshArrays& input) override {
    mesh_ = std::make_unique<Mesh>();
    load_halfedge_mesh<Mesh::Point>(
        input, *mesh_, [](Mesh::FaceHandle face) { return face.is_valid(); },
        "OpenMesh");
  }
  void simplify(std::size_t nb_target_triangles) override {
    OpenMesh::Decimater::DecimaterT<Mesh> decimater(*mesh_);
    OpenMesh::Decimater::ModQuadricT<Mesh>::Handle quadric;
    decimater.add(quadric);
    decimater.module(quadric).unset_max_err();
    decimater.initialize();
    decimater.decimate_to_faces(0, nb_target_triangles);
    // while the decimater lives: it releases the status flags that say
    // what was deleted
    mesh_->garbage_collection();
  }
  std::size_t nb_triangles() const override { return mesh_->n_faces(); }
  MeshArrays result() const override {
    MeshArrays mesh;
    mesh.points.reserve(mesh_->n_vertices());
    for (const auto v : mesh_->vertices()) {
      const auto& p = mesh_->point(v);
      mesh.points.push_back({{p[0], p[1], p[2]}});
    }
    mesh.triangles.reserve(mesh_->n_faces());
    for (const auto f : mesh_->faces()) {
      std::array<index_t, 3> corners;
      int c = 0;
      for (const auto v : mesh_->fv_range(f)) {
        corners[c++] = static_cast<index_t>(v.idx());
      }
      mesh.triangles.push_back(corners);
    }
    return mesh;
  }

 private:
  std::unique_ptr<Mesh> mesh_;
};

}  // namespace

std::unique_ptr<Tool> make_openmesh_tool() {
  return std::make_unique<OpenMeshTool>();
}

}  // namespace compare
}  // namespace varnel
