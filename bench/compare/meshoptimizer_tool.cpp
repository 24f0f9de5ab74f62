/*
 * Runs meshopt_simplify behind the Tool interface, on flat arrays. load turns the input into float
 * coordinates and one index list, simplify writes the surviving triangles to a second index list,
 * and the reads combine that list with the positions, which simplify leaves alone. Hence the order
 * load, simplify, reads: after load alone the result has points but no triangles.
 */
#include <meshoptimizer.h>

#include <vector>

#include "tool.h"

namespace varnel {
namespace compare {
namespace {

// meshopt_simplify on float positions and a 32-bit index buffer; a large
// error bound leaves the index count as the only stop
class MeshoptimizerTool final : public Tool {
 public:
  std::string name() const override { return "meshoptimizer"; }
  std::string note() const override {
    return "meshoptimizer: float positions; the destination index buffer is "
           "allocated in the timed step; target_error 1.0 so the count "
           "stops it; vertices stay where they are";
  }
  void load(const MeshArrays& input) override {
    positions_.clear();
    positions_.reserve(3 * input.points.size());
    for (const auto& point : input.points) {
      for (const double value : point) {
        positions_.push_back(static_cast<float>(value));
      }
    }
    indices_.clear();
    indices_.reserve(3 * input.triangles.size());
    for (const auto& triangle : input.triangles) {
      indices_.insert(indices_.end(), triangle.begin(), triangle.end());
    }
    // clear keeps the capacity, so shrink_to_fit asks for it to be given back: otherwise a second
    // load would let simplify reuse the old buffer, and its allocation would drop out of the timed
    // step.
    result_.clear();
    result_.shrink_to_fit();
  }
  void simplify(std::size_t nb_target_triangles) override {
    // the worst case is the input's size, as the library asks
    result_.resize(indices_.size());
    // The library counts indices, not triangles, and takes the stride in bytes: a target of 1000
    // triangles is passed as 3000 indices. It answers how many it wrote, which the resize below
    // cuts the buffer to.
    const std::size_t nb_indices = meshopt_simplify(
        result_.data(), indices_.data(), indices_.size(), positions_.data(),
        positions_.size() / 3, 3 * sizeof(float), 3 * nb_target_triangles, 1.f,
        /*options=*/0, /*result_error=*/nullptr);
    result_.resize(nb_indices);
  }
  std::size_t nb_triangles() const override { return result_.size() / 3; }
  // Copies out all loaded vertices, also those no remaining triangle uses, so the indices in
  // result_ stay valid without renumbering.
  MeshArrays result() const override {
    MeshArrays mesh;
    mesh.points.reserve(positions_.size() / 3);
    for (std::size_t v = 0; v < positions_.size(); v += 3) {
      mesh.points.push_back(
          {{positions_[v], positions_[v + 1], positions_[v + 2]}});
    }
    mesh.triangles.reserve(nb_triangles());
    for (std::size_t i = 0; i < result_.size(); i += 3) {
      mesh.triangles.push_back({{result_[i], result_[i + 1], result_[i + 2]}});
    }
    return mesh;
  }

 private:
  std::vector<float> positions_;
  std::vector<unsigned int> indices_;
  std::vector<unsigned int> result_;
};

}  // namespace

std::unique_ptr<Tool> make_meshoptimizer_tool() {
  return std::make_unique<MeshoptimizerTool>();
}

}  // namespace compare
}  // namespace varnel
