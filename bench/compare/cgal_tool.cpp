/*
 * Runs CGAL's edge collapse behind the Tool interface, under one of two policies picked by the
 * factory functions at the end. load must come first, since it creates the mesh that simplify,
 * nb_triangles and result then use. simplify changes that mesh in place, so each new run needs a
 * fresh load. The garbage collection that ends simplify lets result use CGAL's vertex indices
 * directly as positions in its point array.
 */
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Edge_length_cost.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Midpoint_placement.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

#include <vector>

#include "halfedge_loading.h"
#include "tool.h"

namespace varnel {
namespace compare {
namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace sms = CGAL::Surface_mesh_simplification;

enum class CgalPolicy { lindstrom_turk, edge_length_midpoint };

// CGAL 5.5's Count_stop_predicate counts edges, and edges per face change
// as the border shortens (a sheet stopped 12% above its face target); this
// stops on the face count, as later CGAL's Face_count_stop_predicate does
class FaceCountStop {
 public:
  // Keeps a pointer, so the mesh must outlive the predicate; simplify passes the very mesh being
  // collapsed, whose face count is therefore current at each test.
  FaceCountStop(const Mesh& mesh, std::size_t nb_faces)
      : mesh_(&mesh), nb_faces_(nb_faces) {}
  template <typename Cost, typename Profile>
  bool operator()(const Cost& /*cost*/, const Profile& /*profile*/,
                  std::size_t /*nb_initial_edges*/,
                  std::size_t /*nb_edges*/) const {
    // Collapsing an interior edge removes two triangles and a border edge one, so the count can
    // step past the target: 101 faces with a target of 100 can end at 99.
    return mesh_->number_of_faces() <= nb_faces_;
  }

 private:
  const Mesh* mesh_;
  std::size_t nb_faces_;
};

class CgalTool final : public Tool {
 public:
  explicit CgalTool(CgalPolicy policy) : policy_(policy) {}

  std::string name() const override {
    return policy_ == CgalPolicy::lindstrom_turk ? "CGAL Lindstrom-Turk"
                                                 : "CGAL edge length";
  }
  std::string note() const override {
    return policy_ == CgalPolicy::lindstrom_turk
               ? "CGAL Lindstrom-Turk: default cost and placement, stopped "
                 "on the face count, then collect_garbage, both timed"
               : "CGAL edge length: Edge_length_cost and Midpoint_placement, "
                 "the same stop and garbage collection";
  }
  void load(const MeshArrays& input) override {
    // A new mesh replaces the previous one, because load_halfedge_mesh expects an empty mesh.
    mesh_ = std::make_unique<Mesh>();
    load_halfedge_mesh<Kernel::Point_3>(
        input, *mesh_,
        [](Mesh::Face_index face) { return face != Mesh::null_face(); },
        "CGAL");
  }
  void simplify(std::size_t nb_target_triangles) override {
    const FaceCountStop stop(*mesh_, nb_target_triangles);
    if (policy_ == CgalPolicy::lindstrom_turk) {
      sms::edge_collapse(*mesh_, stop);
    } else {
      sms::edge_collapse(
          *mesh_, stop,
          CGAL::parameters::get_cost(sms::Edge_length_cost<Mesh>())
              .get_placement(sms::Midpoint_placement<Mesh>()));
    }
    // Collapsed elements are only marked as removed until here; compacting closes the gaps they
    // leave in the indices.
    mesh_->collect_garbage();
  }
  std::size_t nb_triangles() const override { return mesh_->number_of_faces(); }
  MeshArrays result() const override {
    MeshArrays mesh;
    mesh.points.reserve(mesh_->number_of_vertices());
    for (const auto v : mesh_->vertices()) {
      const auto& p = mesh_->point(v);
      mesh.points.push_back({{p.x(), p.y(), p.z()}});
    }
    mesh.triangles.reserve(mesh_->number_of_faces());
    for (const auto f : mesh_->faces()) {
      std::array<index_t, 3> corners;
      int c = 0;
      for (const auto v : mesh_->vertices_around_face(mesh_->halfedge(f))) {
        // Three entries are enough because load adds triangles only and an edge collapse keeps the
        // remaining faces triangular.
        corners[c++] = static_cast<index_t>(v.idx());
      }
      mesh.triangles.push_back(corners);
    }
    return mesh;
  }

 private:
  CgalPolicy policy_;
  std::unique_ptr<Mesh> mesh_;
};

}  // namespace

std::unique_ptr<Tool> make_cgal_lindstrom_turk_tool() {
  return std::make_unique<CgalTool>(CgalPolicy::lindstrom_turk);
}
std::unique_ptr<Tool> make_cgal_edge_length_tool() {
  return std::make_unique<CgalTool>(CgalPolicy::edge_length_midpoint);
}

}  // namespace compare
}  // namespace varnel
