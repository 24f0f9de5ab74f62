#pragma once

#include "platform/mesh/basic/library.h"
#include "platform/mesh/surface/triangulated_surface.h"
#include "varnel/plenth_qem_proxy_export.h"

namespace varnel {

/// The cost trace that every simplify call appends to, in the current
/// directory.
constexpr const char kTraceFile[] = "min_costs.csv";
/// The dump of the result that every simplify call saves (replacing an
/// earlier one), in the current directory, in the native surface format.
constexpr const char kDumpFile[] = "modified_iter1.tn_tsf3d";

/// Library object of the module, kept in the mesh library's Singleton
/// registry under the name "PlenthQEMProxy".
class PLENTH_QEM_PROXY_API PlenthQEMProxyLibrary : public Library {
 public:
  PlenthQEMProxyLibrary();
  ~PlenthQEMProxyLibrary() override;

  /// Registers the module's library object on the first call and runs the
  /// library initialization (which initializes the surface-modifier library)
  /// on every call. Any thread, any number of times.
  static void initialize();

 private:
  void do_initialize() override;
};

/// Decimates the surface in place by greedy shortest-edge collapse, then
/// cleans it. Also appends a cost trace to kTraceFile, logs progress at
/// debug level and saves the result as kDumpFile, both in the current
/// directory. Answers true; failures leave by exception.
PLENTH_QEM_PROXY_API bool simplify(TriangulatedSurface<3>& surface);

}  // namespace varnel
