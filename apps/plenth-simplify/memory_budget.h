#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <absl/types/optional.h>

namespace varnel {
namespace host {

/// What a run on a loaded surface adds at its peak to the memory resident
/// (`address_space` false) or to the address space in use (true), about:
/// the peaks measured per input triangle, with room for the attributes,
/// --measure and --report.
std::uint64_t estimated_run_bytes(std::uint64_t nb_triangles, bool attributes,
                                  bool measure, bool report,
                                  bool address_space);

/// How much more memory this process can have, and what sets the bound.
struct MemoryHeadroom {
  std::uint64_t bytes{0};
  /// "the address-space limit (ulimit -v)", "the memory limit of cgroup
  /// /a/b", "the available memory (MemAvailable and free swap)".
  std::string bound;
  /// The address-space limit: counts address space, not resident memory.
  bool address_space{false};
};

/// The bounds on this process's memory that are known: the address-space
/// limit (less the address space in use), then the tightest of the memory
/// limit of its cgroup and of each cgroup above it (v1 or v2, less their
/// usage but for reclaimable file cache) and the system's available memory
/// with its free swap.
std::vector<MemoryHeadroom> memory_headroom();

/// "12.3 MiB", "1.5 GiB".
std::string memory_figure(std::uint64_t bytes);

}  // namespace host
}  // namespace varnel
