#pragma once

namespace varnel {
namespace host {

/// The module's side files: fixed names, always in the folder it runs in.
constexpr const char* kTraceFile = "min_costs.csv";
constexpr const char* kDumpFile = "modified_iter1.tn_tsf3d";

}  // namespace host
}  // namespace varnel
