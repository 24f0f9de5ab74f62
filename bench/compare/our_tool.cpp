#include "built_surface.h"
#include "tool.h"
#include "varnel/plenth_qem_proxy.h"

namespace varnel {
namespace compare {
namespace {

// varnel::simplify as a host calls it; it writes its trace and dump into the
// current directory, which main points at a scratch folder
class OurTool final : public Tool {
 public:
  std::string name() const override { return "ours"; }
  std::string note() const override {
    return "ours: time includes the module's own trace and its dump of the "
           "result to a file; the candidate queue grows with realloc, which "
           "the heap figure does not see (the resident one does)";
  }
  void load(const MeshArrays& input) override {
    surface_ = bench::to_surface(input).surface;
  }
  void simplify(std::size_t /*nb_target_triangles*/) override {
    varnel::simplify(*surface_);
  }
  std::size_t nb_triangles() const override {
    return surface_->nb_active_polygons();
  }
  MeshArrays result() const override { return live_arrays(*surface_); }

 private:
  std::unique_ptr<TriangulatedSurface<3>> surface_;
};

}  // namespace

std::unique_ptr<Tool> make_our_tool() { return std::make_unique<OurTool>(); }

}  // namespace compare
}  // namespace varnel
